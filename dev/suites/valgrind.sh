#!/usr/bin/env bash
# dev/testthat.R under valgrind memcheck; fails if memcheck reports an
# error, whatever the tests said.
# Usage: dev/suites/valgrind.sh LOG-FILE
set -u
cd "$(dirname "$0")/../.." || exit 1
log=$1
R -d "valgrind --tool=memcheck --error-exitcode=1 --log-file=$log" \
  --vanilla --slave -f dev/testthat.R || exit 1
grep "ERROR SUMMARY" "$log"
grep -q "ERROR SUMMARY: 0 errors" "$log"
