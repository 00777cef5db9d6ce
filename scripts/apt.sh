# Sourced by the scripts that install Debian packages: apt-get and dpkg as root, waiting for
# another apt or dpkg that holds the package system's lock instead of failing at once.
#   source scripts/apt.sh; as_root_when_apt_is_free apt-get install -y -qq PACKAGE...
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
    [ -n "$told" ] || echo "waiting (at most ${limit}s) for another apt or dpkg to finish" >&2
    told=yes
    sleep "$pause"
  done
}
