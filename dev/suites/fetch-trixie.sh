#!/usr/bin/env bash
# Unpacks programs of Debian 13 (trixie) without installing them, and leaves
# in DIR/bin scripts that run them. WHAT is one of:
#   mingw-ucrt  the mingw-w64 C++ compiler for UCRT (GCC 14, the runtime and
#               compiler family of today's Rtools): bin/g++, bin/ar and
#               bin/objdump;
#   compilers   today's compilers for Linux: bin/g++-14 and bin/clang++-19,
#               each compiling against Debian 13's C and C++ headers, which
#               hold Google Benchmark's too (dev/bench.sh links against its
#               library there);
#   kitty       kitty 0.41: bin/kitty. Its OpenGL is the machine's Mesa.
# Debian 13's programs need its C library, newer than the machine's: each
# runs through the loader among the libraries unpacked with it. A GCC
# driver is pointed (-B) at wrappers that do the same for the programs it
# starts (cc1plus, as, collect2, ld). kitty finds its own files beside the
# program the kernel started, which is the loader: a copy of the loader
# sits in its folder. clang also starts itself again, by that path, for
# each of several sources, so its program is given Debian 13's loader and
# libraries itself (patchelf), at the paths they have once the folder is in
# place. The unpacked tree is a merged /usr, as Debian 13's is, for the
# linker scripts of its C library. apt runs with a configuration of its own
# (own_apt_suite), so that the machine's sources and lists stay as they are.
#
# What was unpacked is kept in a cache outside the clone, one folder for
# each WHAT, shared by every clone on the machine and made under a lock, as
# the other archives' tmux is (dev/cache.sh). Prints each program's version
# on the last lines.
# With --packages in place of DIR, prints the packages whose closure it
# unpacks for WHAT, and fetches nothing.
# Usage: dev/suites/fetch-trixie.sh mingw-ucrt|compilers|kitty DIR|--packages
set -euo pipefail
what=$1 dir=$2
suite=trixie
case $what in
  mingw-ucrt) packages=(g++-mingw-w64-ucrt64) programs=(g++ ar objdump) ;;
  compilers) packages=(g++-14 clang-19 libbenchmark-dev) programs=(g++-14 clang++-19) ;;
  kitty) packages=(kitty) programs=(kitty) ;;
  *) echo "usage: $0 mingw-ucrt|compilers|kitty DIR|--packages" >&2; exit 2 ;;
esac
if [ "$dir" = --packages ]; then
  echo "$suite ${packages[*]}"
  exit
fi
# shellcheck source=dev/cache.sh
source "$(dirname "$0")/../cache.sh"
cache_open "$what-$suite"
home=$cache_home

runs() { # folder: every program there answers --version, and every header is there
  local program
  for program in "${programs[@]}"; do
    "$1/bin/$program" --version >/dev/null 2>&1 || return 1
  done
  [ "$what" != compilers ] || [ -f "$1/root/usr/include/benchmark/benchmark.h" ]
}

if ! runs "$home"; then
  cache_start
  work=$cache_work
  # shellcheck source=dev/own-apt.sh
  source "$(dirname "$0")/../own-apt.sh"
  own_apt_update "$work/apt" "$suite"
  mapfile -t closure < <(for package in "${packages[@]}"; do
    own_apt_closure "$package/$suite"
  done | sort -u)
  mkdir "$work/debs" "$work/root" "$work/bin" "$work/wrap"
  (cd "$work/debs" && "${own_apt_get[@]}" download "${closure[@]/%//$suite}")
  for deb in "$work"/debs/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
  done
  libs=root/usr/lib/x86_64-linux-gnu
  loader=$libs/ld-linux-x86-64.so.2
  [ -x "$work/$loader" ] || { echo "no loader in $suite's C library" >&2; exit 1; }
  # A script at DIR/FOLDER/NAME that runs PROGRAM, relative to DIR, through
  # LOADER; the cache folder may be renamed, so paths are found anew.
  through() { # loader folder name program [argument...]
    local loader=$1 folder=$2 name=$3 program=$4
    shift 4
    # shellcheck disable=SC2016
    printf '#!/bin/sh\nhere=$(cd "$(dirname "$0")/.." && pwd)\nexec "$here/%s" --library-path "$here/%s" "$here/%s" %s"$@"\n' \
      "$loader" "$libs" "$program" "${*:+$* }" >"$work/$folder/$name"
    chmod +x "$work/$folder/$name"
  }
  through_loader() { through "$loader" "$@"; }
  # The wrappers a GCC driver for TARGET runs (-B), its own programs in
  # the folder LIBEXEC.
  gcc_wrappers() { # target libexec
    through_loader wrap cc1plus "$2/cc1plus"
    through_loader wrap collect2 "$2/collect2"
    through_loader wrap as "root/usr/bin/$1-as"
    through_loader wrap ld "root/usr/bin/$1-ld"
  }
  case $what in
    mingw-ucrt)
      target=x86_64-w64-mingw32ucrt
      gcc_wrappers "$target" "root/usr/lib/gcc/$target/14"
      # shellcheck disable=SC2016
      through_loader bin g++ "root/usr/bin/$target-g++" '-B"$here/wrap/"'
      through_loader bin ar "root/usr/bin/$target-ar"
      through_loader bin objdump "root/usr/bin/$target-objdump"
      ;;
    compilers)
      target=x86_64-linux-gnu
      gcc_wrappers "$target" "root/usr/libexec/gcc/$target/14"
      # shellcheck disable=SC2016
      through_loader bin g++-14 "root/usr/bin/$target-g++-14" \
        '-B"$here/wrap/"' '--sysroot="$here/root"'
      for folder in lib lib64; do
        [ -e "$work/root/$folder" ] || ln -s "usr/$folder" "$work/root/$folder"
      done
      # shellcheck disable=SC2016
      patchelf --set-interpreter "$home/$loader" --force-rpath \
        --set-rpath '$ORIGIN/../lib:$ORIGIN/../../x86_64-linux-gnu' \
        "$work/root/usr/lib/llvm-19/bin/clang"
      # shellcheck disable=SC2016
      printf '#!/bin/sh\nhere=$(cd "$(dirname "$0")/.." && pwd)\nexec "$here/root/usr/lib/llvm-19/bin/clang++" -B"$here/wrap/" --sysroot="$here/root" "$@"\n' \
        >"$work/bin/clang++-19"
      chmod +x "$work/bin/clang++-19"
      ;;
    kitty)
      cp "$work/$loader" "$work/root/usr/bin/ld.so"
      through root/usr/bin/ld.so bin kitty root/usr/bin/kitty
      ;;
  esac
  rm -rf "$work/apt" "$work/debs"
  cache_done
  # In place, where clang's loader is.
  runs "$home" || { rm -rf "$home"; echo "what was unpacked does not run" >&2; exit 1; }
fi

cache_link "$dir"
for program in "${programs[@]}"; do
  "$dir/bin/$program" --version | head -n 1
done
