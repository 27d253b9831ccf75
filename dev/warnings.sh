#!/usr/bin/env bash
# Compiles the package's sources with each compiler at -Wall -Wextra
# -pedantic and prints the warnings per compiler. The casts of the routine
# table to DL_FUNC, which R's registration API requires, are set aside.
# Exits non-zero if any other warning is left.
set -u
cd "$(dirname "$0")/.."
r_include=$(R CMD config --cppflags | sed 's/^-I//')
rcpp_include=$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')
status=0
for compiler in g++ clang++-14; do
  log=$(mktemp)
  for source in src/*.cpp; do
    "$compiler" -std=c++17 -Wall -Wextra -pedantic -O2 -c -o /dev/null \
      -isystem "$r_include" -isystem "$rcpp_include" "$source" 2>>"$log"
  done
  casts=$(grep -c "Wcast-function-type" "$log")
  others=$(grep "warning:" "$log" | grep -vc "Wcast-function-type")
  echo "$compiler: $others warnings ($casts DL_FUNC casts set aside)"
  if [ "$others" -gt 0 ]; then
    grep "warning:" "$log" | grep -v "Wcast-function-type"
    status=1
  fi
  rm -f "$log"
done
exit $status
