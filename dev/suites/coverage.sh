#!/usr/bin/env bash
# Line coverage of R/ and src/ by every test: the GoogleTest programs built
# with gcov's instrumentation from a copy of the work tree, then
# dev/coverage-report.R, which runs the testthat files under covr and joins the
# counts. Fails if a test fails or a counted line is run by none.
# Usage: dev/suites/coverage.sh WORK-DIR (the report is WORK-DIR/coverage.txt)
set -u
cd "$(dirname "$0")/../.." || exit 1
# shellcheck source=dev/suites/lib.sh
source dev/suites/lib.sh
dir=$1
tree=$dir/tree
rm -rf "$dir" && mkdir -p "$tree" || exit 1
copy_tree "$tree" || exit 1
{ cmake -S "$tree" -B "$dir/native" -DQUILLON_COVERAGE=ON >"$dir/native.log" 2>&1 &&
  cmake --build "$dir/native" -j "${QUILLON_JOBS:-$(nproc)}" >>"$dir/native.log" 2>&1; } ||
  { tail -n 40 "$dir/native.log"; echo "the instrumented native build failed"; exit 1; }
(cd "$dir/native" && ctest -j "${QUILLON_JOBS:-$(nproc)}") >>"$dir/native.log" 2>&1 ||
  { grep -E "tests passed|Failed" "$dir/native.log"; echo "a native test failed"; exit 1; }
Rscript dev/coverage-report.R "$tree" "$dir/native" "$dir/coverage.txt"
