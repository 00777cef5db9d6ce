# Sourced by the scripts that install Debian packages: apt-get and dpkg as root, waiting for
# another apt or dpkg that holds the package system's lock instead of failing at once.
#   source scripts/apt.sh; install_missing_packages PACKAGE...
# (or as_root_when_apt_is_free COMMAND... for another apt or dpkg command).
# The wait is bounded: VARNHOLT_APT_WAIT seconds (default 600), then the command's own error;
# it tries again every VARNHOLT_APT_PAUSE seconds (default 5).

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

as_root_when_apt_is_free() {
  local limit=${VARNHOLT_APT_WAIT:-600} pause=${VARNHOLT_APT_PAUSE:-5} start=$SECONDS
  local status errors told=
  errors=$(mktemp)
  while :; do
    status=0
    as_root env DEBIAN_FRONTEND=noninteractive "$@" 2>"$errors" || status=$?
    # apt-get: "Could not get lock ..." / "Unable to acquire the dpkg frontend lock ...";
    # dpkg: "dpkg frontend lock was locked by another process ...".
    if ((status == 0 || SECONDS - start >= limit)) ||
       ! grep -qiE 'could not get lock|unable to acquire the dpkg|lock was locked' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    # To the terminal even where the step's output goes to the log (quietly).
    [ -n "$told" ] ||
      echo "waiting (at most ${limit}s) for another apt or dpkg to finish" >&"${apt_notice_fd:-2}"
    told=yes
    sleep "$pause"
  done
}

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs run quietly: each step is one line, and the whole output of every step is appended to
# the log file VARNHOLT_SETUP_LOG (default build/setup.log in the checkout); a step that fails
# prints its whole output and the log's name.
setup_log=${VARNHOLT_SETUP_LOG:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/setup.log}

# quietly WHAT COMMAND...: runs COMMAND as the step WHAT.
quietly() {
  local what=$1 status=0 output
  shift
  echo "setup: $what"
  mkdir -p "$(dirname "$setup_log")"
  output=$(mktemp)
  local apt_notice_fd
  exec {apt_notice_fd}>&2
  "$@" >"$output" 2>&1 || status=$?
  exec {apt_notice_fd}>&-
  { echo "=== $(date '+%F %T') $what: $*"; cat "$output"; } >>"$setup_log"
  if ((status != 0)); then
    echo "setup: FAILED (status $status): $what; its output (also in $setup_log):" >&2
    cat "$output" >&2
  fi
  rm -f "$output"
  return "$status"
}

# Installs those of the given Debian packages that are missing, without the packages they only
# recommend.
install_missing_packages() {
  local missing=() package
  for package in "$@"; do is_installed "$package" || missing+=("$package"); done
  ((${#missing[@]})) || return 0
  quietly "updating the package lists" as_root_when_apt_is_free apt-get update
  quietly "installing ${#missing[@]} packages: ${missing[*]}" \
    as_root_when_apt_is_free apt-get install -y --no-install-recommends "${missing[@]}"
}
