#!/usr/bin/env bash
# Prepares the R of another Debian archive for the suites that run on it:
# builds it with dev/build-r.sh ARCHIVE (or finds it cached), links it as
# BUILD-DIR/r-ARCHIVE, and links as BUILD-DIR/r-ARCHIVE-lib a library of
# CRAN's current Rcpp, testthat and withr, with what they need, from the
# CRAN mirror the machine's R is set to; then installs quillon, with that R,
# into BUILD-DIR/r-ARCHIVE-quillon. Fails, and links nothing, when that R or
# those packages cannot be had.
#
# The library is kept in the cache beside that R (dev/cache.sh), keyed by
# the R and by the versions CRAN's index gives for every package in it:
# it is built again, once per machine, when CRAN has a newer one of any.
# Usage: dev/suites/prepare-release-r.sh BUILD-DIR ARCHIVE
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${QUILLON_JOBS:-$(nproc)}
build=$1 archive=$2
mirror=$(Rscript -e 'cat(getOption("repos")[["CRAN"]])')
case $mirror in
  "" | @CRAN@) echo "the machine's R has no CRAN mirror set"; exit 1 ;;
esac
rm -rf "$build/r-$archive" "$build/r-$archive-lib"
r=$(bash dev/build-r.sh "$archive")
[ -x "$r" ] || { echo "dev/build-r.sh $archive gave no R: '$r'"; exit 1; }
home=$(dirname "$(dirname "$r")")
ln -sfn "$home" "$build/r-$archive"
export PATH="$build/r-$archive/bin:$PATH"
R --version | head -n 1

wanted="Rcpp testthat withr"
# Each package the library needs that this R does not come with, and its
# version on CRAN now, a line each.
# shellcheck disable=SC2086
packages=$(Rscript -e '
  args <- commandArgs(TRUE)
  available <- available.packages(repos = c(CRAN = args[[1]]))
  wanted <- args[-1]
  missing <- setdiff(wanted, rownames(available))
  if (length(missing) > 0) stop("not on CRAN: ", paste(missing, collapse = ", "))
  needed <- tools::package_dependencies(wanted, db = available, recursive = TRUE,
                                        which = c("Depends", "Imports", "LinkingTo"))
  needed <- sort(unique(c(wanted, unlist(needed))))
  needed <- setdiff(needed, rownames(installed.packages(lib.loc = .Library)))
  cat(paste(needed, available[needed, "Version"]), sep = "\n")
' "$mirror" $wanted)
echo "$packages" | tr '\n' ' ' && echo
key=$(printf '%s\n%s\n' "$home" "$packages" | sha256sum | cut -c1-16)
# shellcheck source=dev/cache.sh
source dev/cache.sh
cache_open "$(basename "$home")-lib-$key"
if [ ! -d "$cache_home" ]; then
  cache_start
  # fs builds the libuv it comes with, where the machine has none to link.
  # shellcheck disable=SC2086
  USE_BUNDLED_LIBUV=1 MAKEFLAGS="-j$jobs" Rscript -e '
    args <- commandArgs(TRUE)
    wanted <- args[-(1:3)]
    install.packages(wanted, lib = args[[1]], repos = c(CRAN = args[[2]]),
                     Ncpus = as.integer(args[[3]]))
    missing <- wanted[!vapply(wanted, requireNamespace, logical(1), lib.loc = args[[1]],
                              quietly = TRUE)]
    if (length(missing) > 0) stop("not installed: ", paste(missing, collapse = ", "))
  ' "$cache_work" "$mirror" "$jobs" $wanted
  cache_done
fi
cache_link "$build/r-$archive-lib"
# Closed, so that a run that waits for the same library goes on once this
# one has it.
exec 8>&-
source dev/suites/lib.sh
export R_LIBS=$build/r-$archive-lib
install_into "$build/r-$archive-quillon"
