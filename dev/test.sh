#!/usr/bin/env bash
# Installs what is missing, then runs every test suite of quillon. Each suite
# reports its own counts; the last line sums them as "N passed, N failed".
set -u
cd "$(dirname "$0")/.."
root=$PWD
bash dev/deps.sh test || exit 1

build=$root/build
logs=$build/logs
rm -rf "$logs" && mkdir -p "$build/lib" "$logs"
export R_LIBS="$build/lib${R_LIBS:+:$R_LIBS}"

passed=0
failed=0
skipped=0
jobs=$(nproc)

record() { # suite passed failed [skipped]
  local note=""
  [ "${4:-0}" -eq 0 ] || note=", $4 skipped"
  echo "== $1: $2 passed, $3 failed$note"
  passed=$((passed + $2))
  failed=$((failed + $3))
  skipped=$((skipped + ${4:-0}))
}

check() { # suite command...: a suite that is a single pass or fail
  local suite=$1
  shift
  if "$@" >"$logs/$suite.log" 2>&1; then
    record "$suite" 1 0
  else
    tail -n 40 "$logs/$suite.log"
    record "$suite" 0 1
  fi
}

testthat_suite() { # suite: the testthat files against the installed package
  local counts=$logs/$1.counts
  if Rscript dev/testthat.R "$counts" >"$logs/$1.log" 2>&1 && [ -s "$counts" ]; then
    read -r ok bad <"$counts"
    [ "$bad" -eq 0 ] || cat "$logs/$1.log"
    record "$1" "$ok" "$bad"
  else
    cat "$logs/$1.log"
    record "$1" 0 1
  fi
}

# A CMake build of the native sources whose GoogleTest suites CTest runs.
# Usage: ctest_suite name [cmake options...]
ctest_suite() {
  local suite=$1 dir=$build/$1 log=$logs/$1.log
  shift
  if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$jobs"; } >"$log" 2>&1; then
    tail -n 40 "$log"
    record "$suite" 0 1
    return
  fi
  (cd "$dir" && ctest --output-on-failure -j "$jobs") >>"$log" 2>&1
  local line total bad skip
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
  if [ -z "$line" ]; then
    tail -n 40 "$log"
    record "$suite" 0 1
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  skip=$(grep -c "(Skipped)" "$log")
  [ "$bad" -eq 0 ] || grep -E "\(Failed\)|Failure" "$log" | head -n 20
  record "$suite" $((total - bad - skip)) "$bad" "$skip"
}

# A bounded libFuzzer run, seeded with the documented cases.
fuzz_run() {
  local dir=$build/fuzz
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++-14 -DQUILLON_TESTS=OFF \
    -DQUILLON_FUZZ=ON -DQUILLON_SANITIZE=address,undefined &&
    cmake --build "$dir" -j "$jobs" &&
    rm -rf "$dir/corpus" && cp -r tests/native/corpus "$dir/corpus" &&
    "$dir/tests/native/quillon_fuzz" -max_total_time="${QUILLON_FUZZ_SECONDS:-60}" \
      -seed=1 -print_final_stats=1 "$dir/corpus"
}

install_package() {
  R CMD INSTALL --library="$build/lib" .
}

# compileAttributes() must find nothing to generate: the exports source is
# hand-written and would be replaced by generated wrappers.
exports_survive_compile_attributes() {
  local copy status
  copy=$(mktemp -d)
  mkdir "$copy/before" "$copy/after"
  git ls-files -z | xargs -0 cp --parents -t "$copy/before"
  cp -r "$copy/before/." "$copy/after"
  Rscript -e 'invisible(Rcpp::compileAttributes(commandArgs(TRUE)[[1]]))' "$copy/after" &&
    diff -r "$copy/before" "$copy/after"
  status=$?
  rm -rf "$copy"
  return $status
}

cran_check() {
  local tarball
  rm -rf "$build/check" && mkdir -p "$build/check"
  (cd "$build/check" && R CMD build "$root" && tarball=$(ls quillon_*.tar.gz) &&
    R CMD check --as-cran --no-manual "$tarball") || return 1
  check_log_is_clean "$build/check/quillon.Rcheck/00check.log"
}

# Status OK, or the one NOTE that a machine without internet access cannot
# avoid: --as-cran asks a time server whether file times lie in the future.
check_log_is_clean() {
  grep -q "^Status: OK" "$1" && return 0
  grep -q "^Status: 1 NOTE$" "$1" &&
    grep -A1 "checking for future file timestamps ... NOTE" "$1" |
    grep -q "unable to verify current time"
}

check install install_package
testthat_suite testthat
check compile-attributes exports_survive_compile_attributes
check r-cmd-check cran_check
ctest_suite native
check fuzz fuzz_run

if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
