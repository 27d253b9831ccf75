#!/usr/bin/env bash
# Cross-builds native tests for another target with Debian's cross compiler
# and runs them there by emulation:
#   s390x, aarch64  the byte kernels' tests, run under qemu-user;
#   mingw-ucrt      the byte kernels' and the envelope's tests, with the SSE2
#                   and with the portable code, built by mingw-w64 for UCRT
#                   (the compiler and runtime of Rtools since R 4.2), the one
#                   that dev/suites/fetch-trixie.sh mingw-ucrt unpacked into
#                   $QUILLON_MINGW_UCRT, and run under wine64. Each program
#                   must take its C runtime from UCRT (api-ms-win-crt-*),
#                   not from msvcrt.dll.
# Only sources that need no R library can be linked there: term_utils.cpp
# is built with QUILLON_PLAIN_CXX. GoogleTest is compiled from Debian's
# sources once per build folder. Everything is linked statically, which
# leaves the emulator nothing to look up in a target sysroot.
# Usage: dev/cross.sh s390x|aarch64|mingw-ucrt BUILD-DIR [GoogleTest options...]
set -eu
cd "$(dirname "$0")/.."
target=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
case $target in
  s390x | aarch64)
    cxx=$target-linux-gnu-g++
    ar=$target-linux-gnu-ar
    run=("qemu-$target-static")
    sources=(src/byte_kernels*.cpp src/cpu_features.cpp tests/native/test_byte_kernels.cpp)
    exe=""
    variants=(baseline) ;;
  mingw-ucrt)
    cxx=$QUILLON_MINGW_UCRT/bin/g++
    ar=$QUILLON_MINGW_UCRT/bin/ar
    # A prefix of its own, and no display: wine runs headless. Its home is in
    # the build folder too, since the prefix links the user's folders there.
    export WINEPREFIX=$dir/wine WINEDEBUG=-all
    unset DISPLAY
    run=(env HOME="$dir/home" /usr/lib/wine/wine64)
    sources=(-DQUILLON_PLAIN_CXX src/byte_kernels*.cpp src/cpu_features.cpp src/term_utils.cpp
      tests/native/test_byte_kernels.cpp tests/native/test_term_utils.cpp)
    exe=.exe
    variants=(sse2 portable) ;;
  *) echo "usage: $0 s390x|aarch64|mingw-ucrt BUILD-DIR" >&2; exit 2 ;;
esac
gtest=/usr/src/googletest/googletest
flags=(-std=c++17 -O2 -pthread)
if [ ! -f "$dir/gtest.a" ]; then
  "$cxx" "${flags[@]}" -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$dir/gtest-all.o"
  "$cxx" "${flags[@]}" -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o "$dir/gtest_main.o"
  "$ar" rcs "$dir/gtest.a" "$dir/gtest-all.o" "$dir/gtest_main.o"
fi
mkdir -p "$dir/bin"
if [ "$target" = mingw-ucrt ]; then
  mkdir -p "$dir/home"
  [ -d "$WINEPREFIX" ] || "${run[@]}" wineboot --init
  # The prefix's drive Z: is / by default: anything that walks the build
  # folder following links, R CMD build's copy of the tree say, would walk
  # the whole disk. The programs are all that wine needs to see.
  ln -sfn "$dir/bin" "$WINEPREFIX/dosdevices/z:"
fi
status=0
for variant in "${variants[@]}"; do
  program=$dir/bin/tests-$variant$exe
  dlls=""
  extra=()
  [ "$variant" != portable ] || extra=(-U__SSE2__)
  "$cxx" "${flags[@]}" "${extra[@]}" -static -Isrc -Itests/native -I"$gtest/include" \
    "${sources[@]}" "$dir/gtest.a" -o "$program"
  if [ "$target" = mingw-ucrt ]; then
    dlls=$("$QUILLON_MINGW_UCRT/bin/objdump" -p "$program" | sed -n 's/^\tDLL Name: //p')
    if ! grep -q '^api-ms-win-crt-' <<<"$dlls" || grep -qix 'msvcrt.dll' <<<"$dlls"; then
      echo "$program does not take its C runtime from UCRT; it imports: $(tr '\n' ' ' <<<"$dlls")"
      status=1
      continue
    fi
  fi
  echo "-- $target, $variant code${dlls:+; it imports $(grep -c '^api-ms-win-crt-' <<<"$dlls") UCRT DLLs (api-ms-win-crt-*) and no msvcrt.dll}"
  "${run[@]}" "$program" "$@" || status=1
done
# wine leaves its server running a while after the last program; the suite
# waits for it to go, as for anything else it started.
if [ "$target" = mingw-ucrt ]; then
  env HOME="$dir/home" /usr/lib/wine/wineserver64 -k 2>/dev/null
  env HOME="$dir/home" /usr/lib/wine/wineserver64 -w 2>/dev/null
fi
exit $status
