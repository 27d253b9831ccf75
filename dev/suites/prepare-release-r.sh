#!/usr/bin/env bash
# Prepares the R of another Debian release for the suites that run on it:
# builds it with dev/build-r.sh SUITE (or finds it cached), links it as
# BUILD-DIR/r-SUITE, and installs CRAN's current Rcpp, testthat and withr,
# with what they need, into BUILD-DIR/r-SUITE-lib, from the CRAN mirror the
# machine's R is set to; then quillon, with that R, into
# BUILD-DIR/r-SUITE-quillon. Fails, and links nothing, when that R or those
# packages cannot be had.
# Usage: dev/suites/prepare-release-r.sh BUILD-DIR SUITE
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${QUILLON_JOBS:-$(nproc)}
build=$1 suite=$2
lib=$build/r-$suite-lib
mirror=$(Rscript -e 'cat(getOption("repos")[["CRAN"]])')
case $mirror in
  "" | @CRAN@) echo "the machine's R has no CRAN mirror set"; exit 1 ;;
esac
rm -f "$build/r-$suite"
r=$(bash dev/build-r.sh "$suite")
[ -x "$r" ] || { echo "dev/build-r.sh $suite gave no R: '$r'"; exit 1; }
ln -sfn "$(dirname "$(dirname "$r")")" "$build/r-$suite"
export PATH="$build/r-$suite/bin:$PATH"
R --version | head -n 1
rm -rf "$lib" && mkdir -p "$lib"
# fs builds the libuv it comes with, where the machine has none to link.
USE_BUNDLED_LIBUV=1 MAKEFLAGS="-j$jobs" Rscript -e '
  args <- commandArgs(TRUE)
  wanted <- c("Rcpp", "testthat", "withr")
  install.packages(wanted, lib = args[[1]], repos = c(CRAN = args[[2]]),
                   Ncpus = as.integer(args[[3]]))
  missing <- wanted[!vapply(wanted, requireNamespace, logical(1), lib.loc = args[[1]],
                            quietly = TRUE)]
  if (length(missing) > 0) stop("not installed: ", paste(missing, collapse = ", "))
' "$lib" "$mirror" "$jobs"
source dev/suites/lib.sh
export R_LIBS=$lib
install_into "$build/r-$suite-quillon"
