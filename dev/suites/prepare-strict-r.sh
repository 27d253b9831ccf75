#!/usr/bin/env bash
# Prepares the R that notices protection faults for the suites that look for
# them: builds it with dev/build-r.sh strict (or finds it cached), links it as
# BUILD-DIR/strict-r, builds CRAN's current Rcpp for it from the tarball of
# the cran-rcpp-source step, and installs quillon with it. Fails, and
# links nothing, when that R cannot be had.
# Usage: dev/suites/prepare-strict-r.sh BUILD-DIR PACKAGE-LIBRARY RCPP-LIBRARY
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${QUILLON_JOBS:-$(nproc)}
build=$1
rm -f "$build/strict-r"
r=$(bash dev/build-r.sh strict)
[ -x "$r" ] || { echo "dev/build-r.sh strict gave no R: '$r'"; exit 1; }
ln -sfn "$(dirname "$(dirname "$r")")" "$build/strict-r"
# The cran-rcpp-source step has just left CRAN's current Rcpp tarball there,
# and only that one.
tarballs=("$build"/cran-rcpp-src/Rcpp_*.tar.gz)
tarball=${tarballs[0]}
{ [ ${#tarballs[@]} -eq 1 ] && [ -f "$tarball" ]; } ||
  { echo "not one Rcpp tarball from CRAN in $build/cran-rcpp-src"; exit 1; }
export PATH="$build/strict-r/bin:$PATH"
R --version | head -n 1
Rscript -e 'stopifnot(capabilities("profmem"))'
wanted=$(basename "$tarball" .tar.gz)
held=$(Rscript -e 'cat(tryCatch(paste0("Rcpp_", packageVersion("Rcpp", lib.loc = commandArgs(TRUE))), error = function(e) ""))' "$3")
if [ "$held" != "$wanted" ]; then
  rm -rf "$3" && mkdir -p "$3"
  MAKEFLAGS="-j$jobs" R CMD INSTALL --library="$3" "$tarball"
fi
source dev/suites/lib.sh
export R_LIBS="$2:$3"
install_into "$2"
Rscript dev/suites/rcpp-from.R "$3"
