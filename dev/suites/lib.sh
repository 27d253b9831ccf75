# The helpers that dev/test.sh and the suite scripts share: how a suite is
# counted, and how the package is installed into a library of its own.
# Expects $build, $logs and $jobs to be set.

passed=0
failed=0
skipped=0

record() { # suite passed failed [skipped]; returns non-zero when anything failed
  local note=""
  [ "${4:-0}" -eq 0 ] || note=", $4 skipped"
  echo "== $1: $2 passed, $3 failed$note"
  passed=$((passed + $2))
  failed=$((failed + $3))
  skipped=$((skipped + ${4:-0}))
  [ "$3" -eq 0 ]
}

# A suite that could not run because what it needs failed to build: a
# failure, never a pass against whatever an earlier run left behind.
not_run() { # suite reason
  echo "$1 not run: $2"
  record "$1" 0 1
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

# --preclean and --clean keep the objects of one build out of another, and
# the library is emptied first, so that a failed install leaves nothing that
# a later suite could load in its place.
install_into() { # library [R CMD INSTALL options...]
  local library=$1
  shift
  rm -rf "$library" && mkdir -p "$library" &&
    MAKEFLAGS="-j$jobs" R CMD INSTALL --preclean --clean --library="$library" "$@" .
}

# The testthat files against the package installed in `library`, counted in
# test blocks passed, failed and skipped; dev/testthat.R refuses to run if quillon loads from elsewhere.
# Usage: testthat_suite suite library [command...]; the command, if any,
# runs dev/testthat.R (the default runs it with Rscript).
testthat_suite() {
  local suite=$1 library=$2 counts=$logs/$1.counts log=$logs/$1.log ok bad skip
  shift 2
  [ $# -gt 0 ] || set -- Rscript dev/testthat.R
  rm -f "$counts"
  if QUILLON_LIB=$library QUILLON_COUNTS=$counts "$@" >"$log" 2>&1 && [ -s "$counts" ] &&
    ! grep -qE "ERROR: AddressSanitizer|runtime error:" "$log"; then
    read -r ok bad skip <"$counts"
    [ "$bad" -eq 0 ] || cat "$log"
    record "$suite" "$ok" "$bad" "$skip"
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

# GoogleTest programs' own summaries, added up in tests. A command that
# prints none, or fails without a failed test to show for it (a program
# that crashed, one that did not build), counts one failure more.
# Usage: gtest_suite suite command...
gtest_suite() {
  local suite=$1 log=$logs/$1.log ok bad status
  shift
  "$@" >"$log" 2>&1
  status=$?
  sed -i 's/\r$//' "$log" # programs run under wine end their lines in CR LF
  ok=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | awk '{s += $1} END {print s + 0}')
  bad=$(sed -nE 's/^ *([0-9]+) FAILED TESTS?$/\1/p' "$log" | awk '{s += $1} END {print s + 0}')
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    tail -n 40 "$log"
    bad=1
  fi
  [ "$ok$bad" != 00 ] || { tail -n 40 "$log"; bad=1; }
  [ "$bad" -eq 0 ] || grep -E "^\[  FAILED  \]" "$log" | head -n 20
  record "$suite" "$ok" "$bad"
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
  grep -E "^(tmux [0-9]|ok|FAILED|first|the writer|could not)" "$log" || tail -n 40 "$log"
  if [ -s "$counts" ]; then
    read -r ok bad <"$counts"
    record "$suite" "$ok" "$bad"
  else
    record "$suite" 0 1
  fi
}

# Runs a step that a suite needs before it can test anything, logged to
# $logs/STEP.log. A step that fails fails the suite and returns non-zero;
# one that succeeds is not counted.
prepare() { # suite step command...
  local suite=$1 step=$2
  shift 2
  "$@" >"$logs/$step.log" 2>&1 && return 0
  tail -n 40 "$logs/$step.log"
  not_run "$suite" "$step failed (build/logs/$step.log)"
  return 1
}

# A step that several suites need, run by whichever of them comes first;
# each later one gets its outcome, so that a failed step fails them all.
declare -A once_status
prepare_once() { # suite step command...
  local suite=$1 step=$2
  if [ -z "${once_status[$step]:-}" ]; then
    prepare "$@"
    once_status[$step]=$?
    return "${once_status[$step]}"
  fi
  [ "${once_status[$step]}" -eq 0 ] && return 0
  not_run "$suite" "$step failed (build/logs/$step.log)"
}
