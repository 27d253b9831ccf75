#!/usr/bin/env bash
# dev/suites/cran-rcpp.sh with clang and libc++ (as on CRAN's macOS
# machines, dev/libcxx.mk): CRAN's current Rcpp and the package, both built
# with them into libraries of their own. Then checks that both link libc++,
# and not libstdc++.
# Usage: dev/suites/libcxx.sh BUILD-DIR PACKAGE-LIBRARY RCPP-LIBRARY
set -eu
cd "$(dirname "$0")/../.."
export R_MAKEVARS_USER=$PWD/dev/libcxx.mk
bash dev/suites/cran-rcpp.sh "$@"
# Their own dependencies, not ldd's closure: R itself may bring libstdc++.
for so in "$3/Rcpp/libs/Rcpp.so" "$2/quillon/libs/quillon.so"; do
  needed=$(readelf -d "$so" | grep NEEDED)
  grep -q "libc++.so" <<<"$needed" || { echo "$so does not link libc++"; exit 1; }
  if grep -q "libstdc++" <<<"$needed"; then echo "$so links libstdc++"; exit 1; fi
done
