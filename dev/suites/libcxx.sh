#!/usr/bin/env bash
# CRAN's current Rcpp and the package, both built with clang and libc++ (as
# on CRAN's macOS machines, dev/libcxx.mk) into libraries of their own under
# the build folder. The Rcpp build is kept while CRAN's Rcpp stays the same.
# Checks that both libraries link libc++ and that quillon loads that Rcpp.
# Usage: dev/suites/libcxx.sh BUILD-DIR PACKAGE-LIBRARY RCPP-LIBRARY
set -eu
cd "$(dirname "$0")/../.."
build=$1
pkg=$2
rcpp=$3
jobs=$(nproc)
source dev/suites/lib.sh
export R_MAKEVARS_USER=$PWD/dev/libcxx.mk

Rscript dev/cran-rcpp.R "$build/cran-rcpp-src"
tarball=$(ls "$build"/cran-rcpp-src/Rcpp_*.tar.gz)
if [ "$(cat "$rcpp.from" 2>/dev/null)" != "$tarball" ]; then
  rm -rf "$rcpp" "$rcpp.from" && mkdir -p "$rcpp"
  MAKEFLAGS="-j$jobs" R CMD INSTALL --library="$rcpp" "$tarball"
  echo "$tarball" >"$rcpp.from"
fi
export R_LIBS="$pkg:$rcpp"
install_into "$pkg"
# Their own dependencies, not ldd's closure: R itself may bring libstdc++.
for so in "$rcpp/Rcpp/libs/Rcpp.so" "$pkg/quillon/libs/quillon.so"; do
  needed=$(readelf -d "$so" | grep NEEDED)
  grep -q "libc++.so" <<<"$needed" || { echo "$so does not link libc++"; exit 1; }
  if grep -q "libstdc++" <<<"$needed"; then echo "$so links libstdc++"; exit 1; fi
done
Rscript dev/suites/rcpp-from.R "$rcpp"
