#!/usr/bin/env bash
# Unpacks Debian 13's mingw-w64 C++ compiler for UCRT (GCC 14, the runtime
# and compiler family of today's Rtools), without installing it, and leaves
# DIR/bin/g++, DIR/bin/ar and DIR/bin/objdump, scripts that run it. Debian
# 13's programs need its C library, newer than the machine's: each runs
# through the loader among the libraries unpacked with it, and the compiler
# is pointed (-B) at wrappers that do the same for the programs it starts
# (cc1plus, as, collect2, ld). apt runs with a configuration of its own
# (own_apt_suite), so that the machine's sources and lists stay as they are.
#
# What was unpacked is kept in a cache outside the clone, shared by every
# clone on the machine and made under a lock, as the other archives' tmux is
# (dev/cache.sh). Prints the compiler's version on the last line.
# Usage: dev/suites/fetch-mingw-ucrt.sh DIR
set -euo pipefail
dir=$1
suite=trixie
target=x86_64-w64-mingw32ucrt
# shellcheck source=dev/cache.sh
source "$(dirname "$0")/../cache.sh"
cache_open "mingw-ucrt-$suite"
home=$cache_home

if ! "$home/bin/g++" --version >/dev/null 2>&1; then
  cache_start
  work=$cache_work
  # shellcheck source=dev/own-apt.sh
  source "$(dirname "$0")/../own-apt.sh"
  own_apt_update "$work/apt" "$suite"
  mapfile -t closure < <(own_apt_closure "g++-mingw-w64-ucrt64/$suite")
  mkdir "$work/debs" "$work/root" "$work/bin" "$work/wrap"
  (cd "$work/debs" && "${own_apt_get[@]}" download "${closure[@]/%//$suite}")
  for deb in "$work"/debs/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
  done
  libs=root/usr/lib/x86_64-linux-gnu
  [ -x "$work/$libs/ld-linux-x86-64.so.2" ] || { echo "no loader in $suite's C library" >&2; exit 1; }
  # A script at DIR/FOLDER/NAME that runs PROGRAM, relative to DIR, through
  # the loader; the cache folder may be renamed, so paths are found anew.
  through_loader() { # folder name program [argument...]
    local folder=$1 name=$2 program=$3
    shift 3
    # shellcheck disable=SC2016
    printf '#!/bin/sh\nhere=$(cd "$(dirname "$0")/.." && pwd)\nexec "$here/%s/ld-linux-x86-64.so.2" --library-path "$here/%s" "$here/%s" %s"$@"\n' \
      "$libs" "$libs" "$program" "${*:+$* }" >"$work/$folder/$name"
    chmod +x "$work/$folder/$name"
  }
  gcc_libexec=root/usr/lib/gcc/$target/14
  through_loader wrap cc1plus "$gcc_libexec/cc1plus"
  through_loader wrap collect2 "$gcc_libexec/collect2"
  through_loader wrap as "root/usr/bin/$target-as"
  through_loader wrap ld "root/usr/bin/$target-ld"
  # shellcheck disable=SC2016
  through_loader bin g++ "root/usr/bin/$target-g++" '-B"$here/wrap/"'
  through_loader bin ar "root/usr/bin/$target-ar"
  through_loader bin objdump "root/usr/bin/$target-objdump"
  "$work/bin/g++" --version
  rm -rf "$work/apt" "$work/debs"
  cache_done
fi

cache_link "$dir"
"$dir/bin/g++" --version | head -n 1
