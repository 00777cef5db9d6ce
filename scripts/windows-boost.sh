#!/usr/bin/env bash
# Builds Boost.Program_options as a static library for Windows x86 (MinGW-w64), from the
# sources of the Debian Boost package whose headers are installed, since no Debian package
# ships a MinGW build of it.
#   scripts/windows-boost.sh PREFIX
# leaves PREFIX/include/boost (a link to the host's Boost headers, which serve the target as
# they are) and PREFIX/lib/libboost_program_options.a. The sources are fetched once, as a
# Debian source package, into the cache folder VARNHOLT_CACHE (default ~/.cache/varnholt),
# with a private apt setup that leaves the system's apt sources untouched. Safe to run again:
# it fetches, unpacks and compiles only what is missing or out of date. The cache keeps only the
# library's sources (under 1 MB).
set -euo pipefail

usage="usage: windows-boost.sh PREFIX | --source-entries DIR"
prefix=${1:?$usage}
cache=${VARNHOLT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnholt}
cxx=i686-w64-mingw32-g++-posix
ar=i686-w64-mingw32-ar
jobs=${VARNHOLT_JOBS:-$(nproc)}
# Same arithmetic and language level as the cross build of varnholt (cmake/mingw-w64-i686.cmake).
# Three of the library's sources still use Bind's global placeholders: the define keeps them, as
# they are by default, without the deprecation note.
cxxflags=(-std=c++17 -O2 -msse2 -mfpmath=sse -ffp-contract=off -DNDEBUG
          -DBOOST_BIND_GLOBAL_PLACEHOLDERS -w)

# This release's Debian entries of the system's apt sources (where apt's configuration puts
# them), turned into source entries, in the folder given: deb822 stanzas (*.sources) and one-line
# entries (sources.list, *.list), whichever the system has. Fails when it finds none.
write_release_source_entries() {
  local into=$1 codename source_list source_parts sources=() lists=()
  codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
  eval "$(apt-config shell source_list Dir::Etc::SourceList/f source_parts Dir::Etc::SourceParts/d)"
  mapfile -t sources < <(compgen -G "${source_parts%/}/*.sources" || true)
  mapfile -t lists < <(compgen -G "${source_parts%/}/*.list" || true)
  [ ! -f "$source_list" ] || lists+=("$source_list")
  mkdir -p "$into"
  rm -f "$into"/release.*
  if ((${#sources[@]})); then
    # Stanzas whose suites belong to this release (bookworm, bookworm-updates, ...).
    awk -v RS= -v ORS='\n\n' -v codename="$codename" '
        $0 ~ "(^|\n)Types:[^\n]*deb" && $0 ~ "(^|\n)Suites:[^\n]*[ \t]" codename "([ \t-]|\n|$)"' \
        "${sources[@]}" | sed -E 's/^Types:.*/Types: deb-src/' >"$into/release.sources"
  fi
  if ((${#lists[@]})); then
    sed -nE "s/^deb (.*[[:space:]]$codename([-[:alnum:]]*)?[[:space:]].*)/deb-src \1/p" \
      "${lists[@]}" >"$into/release.list"
  fi
  if ! grep -qs . "$into"/release.*; then
    echo "windows-boost: no apt source of $codename found to fetch the sources from" >&2
    return 1
  fi
}

# Options for a private apt setup with the source entries of this release only.
private_apt_options() {
  local apt_dir=$cache/apt
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # (A command substitution runs this without set -e.)
  write_release_source_entries "$apt_dir/sources.list.d" || return 1
  # Root downloads into a folder of its own; apt's unprivileged download user could not write it.
  printf '%s\n' -o APT::Sandbox::User=root -o Dir::Etc::SourceList=/dev/null \
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" \
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
}

# The upstream tarball of the source package, once downloaded (empty before).
downloaded_tarball() {
  local found
  found=$(compgen -G "$download/${source_package}_${upstream_version}.orig.tar.*" || true)
  echo "${found%%$'\n'*}"
}

fetch_sources() {
  [ -d "$sources_dir" ] && return
  mkdir -p "$download"
  local tarball
  tarball=$(downloaded_tarball)
  if [ -z "$tarball" ]; then
    # Through a variable, not a process substitution: a failure of the setup stops here.
    local listing options
    listing=$(private_apt_options)
    mapfile -t options <<<"$listing"
    echo "windows-boost: fetching the sources of $source_package $source_version"
    apt-get "${options[@]}" update -qq
    (cd "$download" && apt-get "${options[@]}" source --download-only -qq \
      "$source_package=$source_version")
    tarball=$(downloaded_tarball)
    rm -rf "$cache/apt"  # the source indexes serve this one download
  fi
  echo "windows-boost: unpacking Boost.Program_options from ${tarball##*/}"
  local unpack=$sources_dir.partial
  rm -rf "$unpack" && mkdir -p "$unpack"
  tar -xf "$tarball" -C "$unpack" --strip-components=4 --wildcards '*/libs/program_options/src/*'
  mv "$unpack" "$sources_dir"
  rm -rf "$download"  # the 60 MB of the whole source package are not needed again
}

# A folder holding only the boost headers: /usr/include itself on the cross compiler's path
# would bring glibc's headers in.
link_headers() {
  mkdir -p "$prefix/include" "$prefix/lib"
  ln -sfn /usr/include/boost "$prefix/include/boost"
}

# Compiles the library's sources, a few at a time, and archives them.
build_library() {
  local library=$prefix/lib/libboost_program_options.a objects=$prefix/obj
  local wanted="$source_package $source_version ${cxxflags[*]}"
  if [ -f "$library" ] && [ "$(cat "$objects/flags" 2>/dev/null)" = "$wanted" ]; then return; fi
  echo "windows-boost: compiling Boost.Program_options for Windows x86"
  rm -rf "$objects" && mkdir -p "$objects"
  local file running=0 failures=0
  for file in "$sources_dir"/*.cpp; do
    "$cxx" "${cxxflags[@]}" -isystem "$prefix/include" -c "$file" \
      -o "$objects/$(basename "$file" .cpp).o" &
    if ((++running == jobs)); then
      wait -n || failures=$((failures + 1))
      running=$((running - 1))
    fi
  done
  for (( ; running > 0; running--)); do wait -n || failures=$((failures + 1)); done
  ((failures == 0)) || { echo "windows-boost: $failures sources did not compile" >&2; exit 1; }
  rm -f "$library"
  "$ar" rcs "$library" "$objects"/*.o
  printf '%s\n' "$wanted" >"$objects/flags"
}

# --source-entries DIR: only writes the source entries that the fetch would use into DIR.
if [ "$prefix" = --source-entries ]; then
  write_release_source_entries "${2:?$usage}"
  exit
fi

# The source package and version that built the installed headers, so headers and sources agree.
read -r source_package source_version < <(
  dpkg-query -W -f='${source:Package} ${source:Version}\n' \
    "$(dpkg-query -W -f='${Depends}\n' libboost-dev | grep -o 'libboost[0-9.]*-dev' | head -1)")
if [ -z "${source_version:-}" ]; then
  echo "windows-boost: libboost-dev is not installed" >&2
  exit 1
fi
upstream_version=${source_version%-*}
sources_dir=$cache/$source_package-$source_version/program_options-src
download=$cache/$source_package-$source_version/download

fetch_sources
link_headers
build_library
