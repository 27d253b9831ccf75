#!/usr/bin/env bash
# CRAN's current Rcpp, which users who install from CRAN get, in a library
# of its own (kept for later runs while it is current), and the package
# installed against it in another. Checks that quillon then loads Rcpp
# from there.
# Usage: dev/suites/cran-rcpp.sh BUILD-DIR PACKAGE-LIBRARY RCPP-LIBRARY
set -eu
cd "$(dirname "$0")/../.."
pkg=$2
rcpp=$3
Rscript dev/fetch-cran-rcpp.R "$1/cran-rcpp-src" "$rcpp"
source dev/suites/lib.sh
export R_LIBS="$pkg:$rcpp"
install_into "$pkg"
Rscript dev/suites/rcpp-from.R "$rcpp"
