#!/usr/bin/env bash
# Installs what is missing, then runs quillon's test suites: all of them, or
# those named as arguments (see `suites` below). Each suite reports its own
# counts; the last line sums them as "N passed, N failed".
set -u
cd "$(dirname "$0")/.."
root=$PWD
bash dev/deps.sh test || exit 1

suites="install testthat compile-attributes r-cmd-check native tmux kitty native-s390x
  native-aarch64 fuzz warnings testthat-gctorture memory-growth native-sanitized
  testthat-sanitized testthat-valgrind testthat-cran-rcpp"
[ $# -eq 0 ] || suites="$*"

build=$root/build
logs=$build/logs
mkdir -p "$build/lib" "$logs"
export R_LIBS="$build/lib${R_LIBS:+:$R_LIBS}"
jobs=$(nproc)

passed=0
failed=0
skipped=0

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

# The testthat files against an installed package, counted in test blocks.
# Usage: testthat_suite suite command...; the command runs dev/testthat.R.
testthat_suite() {
  local suite=$1 counts=$logs/$1.counts log=$logs/$1.log ok bad
  shift
  rm -f "$counts"
  if QUILLON_COUNTS=$counts "$@" >"$log" 2>&1 && [ -s "$counts" ] &&
    ! grep -qE "ERROR: AddressSanitizer|runtime error:" "$log"; then
    read -r ok bad <"$counts"
    [ "$bad" -eq 0 ] || cat "$log"
    record "$suite" "$ok" "$bad"
  else
    tail -n 60 "$log"
    record "$suite" 0 1
  fi
}

# A CMake build of the native sources whose GoogleTest suites CTest runs.
# Usage: ctest_suite suite [cmake options...]
ctest_suite() {
  local suite=$1 dir=$build/$1 log=$logs/$1.log line total bad skip
  shift
  if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$jobs"; } >"$log" 2>&1; then
    tail -n 40 "$log"
    record "$suite" 0 1
    return
  fi
  (cd "$dir" && ctest --output-on-failure -j "$jobs") >>"$log" 2>&1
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

# --preclean and --clean keep the objects of one build out of another.
install_into() { # library [R CMD INSTALL options...]
  local library=$1
  shift
  mkdir -p "$library"
  MAKEFLAGS="-j$jobs" R CMD INSTALL --preclean --clean --library="$library" "$@" .
}

installed=""
ensure_installed() {
  [ -n "$installed" ] && return
  installed=yes
  check install install_into "$build/lib"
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

# A GoogleTest program's own summary, counted in tests.
# Usage: gtest_suite suite command...
gtest_suite() {
  local suite=$1 log=$logs/$1.log ok bad
  shift
  "$@" >"$log" 2>&1
  ok=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -n 1)
  bad=$(sed -nE 's/^ *([0-9]+) FAILED TESTS?$/\1/p' "$log" | tail -n 1)
  if [ -z "$ok$bad" ]; then
    tail -n 40 "$log"
    record "$suite" 0 1
    return
  fi
  [ -z "$bad" ] || grep -E "^\[  FAILED  \]" "$log" | head -n 20
  record "$suite" "${ok:-0}" "${bad:-0}"
}

# A program of the native build, run by a checker script that writes
# "<passed> <failed>" to the file given as --counts; the checker's summary
# lines start with "ok", "FAILED" or say why it could not check.
# Usage: checked_program_suite suite program checker [checker options...],
# with the program's path under the build folder, named for its target.
checked_program_suite() {
  local suite=$1 program=$2 counts=$logs/$1.counts log=$logs/$1.log ok bad
  shift 2
  rm -f "$counts"
  if ! { cmake -S . -B "$build/native" && cmake --build "$build/native" -j "$jobs" \
    --target "$(basename "$program")"; } >"$log" 2>&1; then
    tail -n 40 "$log"
    record "$suite" 0 1
    return
  fi
  python3 "$@" --counts "$counts" "$build/native/$program" >>"$log" 2>&1
  grep -E "^(ok|FAILED|first|the writer)" "$log" || tail -n 40 "$log"
  if [ -s "$counts" ]; then
    read -r ok bad <"$counts"
    record "$suite" "$ok" "$bad"
  else
    record "$suite" 0 1
  fi
}

# The package built against CRAN's current Rcpp, which users who install
# from CRAN get, in libraries of its own; the Rcpp library is reused.
cran_rcpp_lib=$build/cran-rcpp
cran_rcpp_pkg=$build/cran-rcpp-quillon
with_cran_rcpp() {
  R_LIBS="$cran_rcpp_pkg:$cran_rcpp_lib" "$@"
}
install_against_cran_rcpp() {
  Rscript dev/cran-rcpp.R "$cran_rcpp_lib" &&
    with_cran_rcpp install_into "$cran_rcpp_pkg" &&
    with_cran_rcpp Rscript -e 'library(quillon)
      rcpp <- dirname(find.package("Rcpp"))
      stopifnot(normalizePath(rcpp) == normalizePath(commandArgs(TRUE)[[1]]))
      cat("quillon loads Rcpp", format(packageVersion("Rcpp")), "from", rcpp, "\n")' \
      "$cran_rcpp_lib"
}

install_sanitized() {
  R_MAKEVARS_USER="$root/dev/sanitize.mk" install_into "$build/asan-lib" --no-test-load
}

# R itself is not instrumented, so the sanitizer runtimes are preloaded, and
# leak detection is off: R does not free everything it allocates.
sanitized() {
  env R_LIBS="$build/asan-lib:$R_LIBS" \
    LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 "$@"
}

memcheck() {
  R -d "valgrind --tool=memcheck --error-exitcode=1 --log-file=$logs/memcheck.log" \
    --vanilla --slave -f dev/testthat.R
}

memcheck_found_no_errors() {
  grep -q "ERROR SUMMARY: 0 errors" "$logs/memcheck.log"
}

for suite in $suites; do
  case $suite in
    install) ensure_installed ;;
    testthat) ensure_installed && testthat_suite testthat Rscript dev/testthat.R ;;
    compile-attributes) check compile-attributes exports_survive_compile_attributes ;;
    r-cmd-check) check r-cmd-check cran_check ;;
    native) ctest_suite native ;;
    tmux)
      # A real tmux hands the unwrapped control strings on, counted in cases.
      checked_program_suite tmux tests/tmux/quillon_tmux_writer \
        tests/tmux/passthrough.py --log "$logs/tmux.bytes" ;;
    kitty)
      # The test image through tmux into a real kitty on an Xvfb screen,
      # counted in modes; the screenshots stay in the logs.
      checked_program_suite kitty tests/kitty/quillon_kitty_drawer \
        tests/kitty/screen.py --shots "$logs" ;;
    native-s390x | native-aarch64)
      gtest_suite "$suite" bash dev/cross.sh "${suite#native-}" "$build/$suite" ;;
    fuzz) check fuzz fuzz_run ;;
    warnings) check warnings bash dev/warnings.sh ;;
    testthat-gctorture)
      ensure_installed && testthat_suite testthat-gctorture Rscript dev/testthat.R gctorture ;;
    memory-growth) ensure_installed && check memory-growth Rscript dev/memory.R ;;
    native-sanitized) ctest_suite native-sanitized -DQUILLON_SANITIZE=address,undefined ;;
    testthat-sanitized)
      check install-sanitized install_sanitized &&
        testthat_suite testthat-sanitized sanitized Rscript dev/testthat.R ;;
    testthat-valgrind)
      ensure_installed && testthat_suite testthat-valgrind memcheck &&
        check memcheck-errors memcheck_found_no_errors ;;
    testthat-cran-rcpp)
      if install_against_cran_rcpp >"$logs/install-cran-rcpp.log" 2>&1; then
        grep "^quillon loads Rcpp" "$logs/install-cran-rcpp.log"
        testthat_suite testthat-cran-rcpp with_cran_rcpp Rscript dev/testthat.R
      else
        tail -n 20 "$logs/install-cran-rcpp.log"
        record testthat-cran-rcpp 0 1
      fi ;;
    *) echo "unknown suite: $suite" >&2; record "$suite" 0 1 ;;
  esac
done

if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
