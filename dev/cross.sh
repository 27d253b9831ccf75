#!/usr/bin/env bash
# Cross-builds the byte kernels and their native tests for another
# architecture with Debian's cross compiler, and runs them under qemu-user.
# The kernels need no R, so nothing of R is built for the target. GoogleTest
# is compiled from Debian's sources once per build folder.
# Usage: dev/cross.sh s390x|aarch64 BUILD-DIR [GoogleTest options...]
set -eu
cd "$(dirname "$0")/.."
arch=$1
dir=$2
shift 2
cxx=$arch-linux-gnu-g++
gtest=/usr/src/googletest/googletest
# Static linking leaves qemu nothing to look up in a target sysroot.
flags=(-std=c++17 -O2 -pthread)
mkdir -p "$dir"
if [ ! -f "$dir/gtest.a" ]; then
  "$cxx" "${flags[@]}" -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$dir/gtest-all.o"
  "$cxx" "${flags[@]}" -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o "$dir/gtest_main.o"
  "$arch-linux-gnu-ar" rcs "$dir/gtest.a" "$dir/gtest-all.o" "$dir/gtest_main.o"
fi
"$cxx" "${flags[@]}" -static -Isrc -Itests/native -I"$gtest/include" \
  src/byte_kernels.cpp tests/native/test_byte_kernels.cpp "$dir/gtest.a" -o "$dir/kernel_tests"
exec "qemu-$arch-static" "$dir/kernel_tests" "$@"
