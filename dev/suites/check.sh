#!/usr/bin/env bash
# R CMD build, then R CMD check --as-cran --no-manual of the tarball, in
# build/check; passes only on "Status: OK". The two checks that need the
# network are switched off, so that the result is the same on a machine
# with or without it: the time server that the file-timestamp check asks,
# and CRAN's database behind the incoming-feasibility check ("New
# submission"). The spelling of DESCRIPTION is checked with aspell, as
# CRAN's incoming check does.
# Usage: dev/suites/check.sh BUILD-DIR
set -eu
cd "$(dirname "$0")/../.."
# shellcheck source=dev/suites/lib.sh
source dev/suites/lib.sh
dir=$1/check
rm -rf "$dir" && mkdir -p "$dir/quillon"
# R CMD build copies the whole folder before it leaves out what
# .Rbuildignore names, build/ with it: it gets the work tree alone.
copy_tree "$dir/quillon"
cd "$dir"
export _R_CHECK_SYSTEM_CLOCK_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false
export _R_CHECK_CRAN_INCOMING_USE_ASPELL_=TRUE
# A development version ends in .9000, as r-lib's do; CRAN's check notes any
# version part that large, and has this switch for the ones that mean it.
export _R_CHECK_CRAN_INCOMING_SKIP_LARGE_VERSION_=TRUE
R CMD build quillon
R CMD check --as-cran --no-manual quillon_*.tar.gz
grep -q "^Status: OK$" quillon.Rcheck/00check.log ||
  { echo "R CMD check did not end in Status: OK"; exit 1; }
