#!/usr/bin/env bash
# Makes sure that the tools and R packages named as arguments are there.
# Each is looked for itself, not as a Debian package, so that any machine
# that has them will do: a NEED is a command (cmake), an R package
# (R:roxygen2), a file (/usr/src/googletest) or a library of clang's
# runtime for this machine (clang-runtime:fuzzer). What is missing is
# installed from Debian's packages where apt-get can (as root, or with
# sudo); what is still missing is named in one line, and the exit status is
# non-zero. With --check, or with QUILLON_NO_INSTALL set (to anything but
# 0), nothing is installed: a machine's owner may want to install by hand.
# Usage: dev/deps.sh [--check] NEED...
set -u
install=true
if [ "${1:-}" = --check ]; then
  install=false
  shift
fi
refused=false
case ${QUILLON_NO_INSTALL:-0} in
  0 | "") ;;
  *) ! $install || refused=true install=false ;;
esac

# The Debian package that brings a need.
debian_package() { # need
  case $1 in
    R:*) local name=${1#R:}; echo "r-cran-${name,,}" ;;
    Rscript) echo r-base-dev ;;
    clang++-14) echo clang-14 ;;
    Xvfb) echo xvfb ;;
    xwd) echo x11-apps ;;
    convert) echo imagemagick ;;
    img2sixel) echo libsixel-bin ;;
    node) echo nodejs ;;
    dpkg-query | dpkg-deb) echo dpkg ;;
    apt-get) echo apt ;;
    flock | setpriv) echo util-linux ;;
    Xwayland) echo xwayland ;;
    script) echo bsdutils ;;
    pgrep) echo procps ;;
    readelf) echo binutils ;;
    curl-config) echo libcurl4-openssl-dev ;;
    pcre2-config) echo libpcre2-dev ;;
    *-linux-gnu-g++) echo "g++-${1%-linux-gnu-g++}-linux-gnu" ;;
    qemu-*-static) echo qemu-user-static ;;
    /usr/include/gtest/*) echo libgtest-dev ;;
    /usr/include/benchmark/*) echo libbenchmark-dev ;;
    /usr/include/simde/*) echo libsimde-dev ;;
    /usr/src/googletest) echo googletest ;;
    /usr/lib/wine/*) echo wine64 ;;
    /usr/lib/aspell/en.multi) echo aspell-en ;;
    /usr/lib/llvm-14/include/c++/*) echo libc++-14-dev libc++abi-14-dev ;;
    clang-runtime:*) echo libclang-rt-14-dev ;;
    /usr/include/bzlib.h) echo libbz2-dev ;;
    /usr/include/lzma.h) echo liblzma-dev ;;
    /usr/include/zlib.h) echo zlib1g-dev ;;
    /usr/include/unicode/*) echo libicu-dev ;;
    */libblas.so) echo libblas-dev ;;
    */liblapack.so) echo liblapack-dev ;;
    */libjemalloc.so.2) echo libjemalloc2 ;;
    /usr/share/fonts/truetype/dejavu/*) echo fonts-dejavu-core ;;
    /*) echo "?" ;;
    *) echo "$1" ;;
  esac
}

# command -v alone also names a file on PATH that cannot be run.
have() { # command
  [ -x "$(command -v "$1")" ]
}

missing() { # need...: prints those that are not there
  local need r_packages=()
  for need in "$@"; do
    case $need in
      R:*) r_packages+=("${need#R:}") ;;
      /*) [ -e "$need" ] || echo "$need" ;;
      # Where clang keeps its runtime moves with its patch release.
      clang-runtime:*)
        have clang++-14 &&
          [ -f "$(clang++-14 -print-runtime-dir)/libclang_rt.${need#*:}-$(uname -m).a" ] ||
          echo "$need" ;;
      # Some machines put a stand-in named convert on PATH that only turns
      # a PNG into a PPM; the suites need ImageMagick's own.
      convert) convert -version 2>/dev/null | grep -q ImageMagick || echo convert ;;
      *) have "$need" || echo "$need" ;;
    esac
  done
  [ ${#r_packages[@]} -gt 0 ] || return 0
  have Rscript || { printf 'R:%s\n' "${r_packages[@]}"; return 0; }
  Rscript -e 'for (p in commandArgs(TRUE)) if (!requireNamespace(p, quietly = TRUE)) cat("R:", p, "\n", sep = "")' \
    "${r_packages[@]}"
}

mapfile -t absent < <(missing "$@" | sort -u)
[ ${#absent[@]} -gt 0 ] || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if $install && have apt-get && { [ -z "$sudo" ] || have sudo; }; then
  packages=$(for need in "${absent[@]}"; do debian_package "$need"; done | tr ' ' '\n' | grep -v '^?$' | sort -u)
  echo "Installing: ${packages//$'\n'/ }"
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086
  $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q --no-install-recommends $packages >/dev/null
  mapfile -t absent < <(missing "${absent[@]}")
  [ ${#absent[@]} -gt 0 ] || exit 0
fi

named=()
for need in "${absent[@]}"; do
  case $need in
    R:*) named+=("R package ${need#R:}") ;;
    *) named+=("$need") ;;
  esac
done
list=$(printf '%s, ' "${named[@]}")
if $refused; then
  echo "missing: ${list%, } (QUILLON_NO_INSTALL is set: nothing was installed)"
else
  echo "missing: ${list%, }"
fi
exit 1
