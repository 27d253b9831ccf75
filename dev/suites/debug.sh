#!/usr/bin/env bash
# The testthat files as devtools::test() runs them: pkgload compiles a debug
# build (-UNDEBUG -g -O0) into src/ of a copy of the work tree, loads it
# with load_all() and runs the tests. The compile must show -UNDEBUG, so
# that an R CMD INSTALL style release build can never pass for a debug one.
# Usage: dev/suites/debug.sh WORK-DIR (QUILLON_COUNTS as for dev/testthat.R)
set -u
cd "$(dirname "$0")/../.." || exit 1
# shellcheck source=dev/suites/lib.sh
source dev/suites/lib.sh
tree=$1/quillon
rm -rf "$1" && mkdir -p "$tree" || exit 1
copy_tree "$tree" || exit 1
Rscript -e 'pkgbuild::compile_dll(commandArgs(TRUE), debug = TRUE, quiet = FALSE)' \
  "$tree" >"$1/compile.log" 2>&1 || { cat "$1/compile.log"; exit 1; }
grep -E "^(g\+\+|clang).* -UNDEBUG .*-c exports\.cpp" "$1/compile.log" ||
  { echo "the exports source was not compiled without NDEBUG"; exit 1; }
QUILLON_SOURCE=$tree exec Rscript dev/testthat.R
