# The helpers that the suites (dev/suites/bodies.sh) and their scripts
# share: how a suite is counted, the copy of the work tree every suite tests,
# and how the package is installed into a library of its own. Expects
# $build, $logs and $jobs (the cores a suite may use) to be set; a suite's
# counts go to $logs/SUITE.result for dev/test.sh to add up.
# shellcheck shell=bash
declare build logs jobs

record() { # suite passed failed [skipped]; returns non-zero when anything failed
  local note=""
  [ "${4:-0}" -eq 0 ] || note=", $4 skipped"
  echo "== $1: $2 passed, $3 failed$note"
  echo "$2 $3 ${4:-0}" >"$logs/$1.result"
  [ "$3" -eq 0 ]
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

# The tree every suite tests: the work tree as `R CMD INSTALL .` sees it,
# less what git ignores, so that an edit or a new file counts before it is
# committed.
copy_tree() { # destination
  mkdir -p "$1" &&
    git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      [ -e "$file" ] && printf '%s\0' "$file"
    done | xargs -0 cp --parents -t "$1"
}

# Each install builds in a copy of the tree of its own, since R CMD INSTALL
# compiles into src/ and suites install side by side; the library is emptied
# first, so that a failed install leaves nothing that a later suite could
# load in its place.
install_into() { # library [R CMD INSTALL options...]
  local library=$1 copy status
  shift
  copy=$(mktemp -d) || return 1
  rm -rf "$library" && mkdir -p "$library" && copy_tree "$copy/quillon" &&
    MAKEFLAGS="-j${QUILLON_JOBS:-$(nproc)}" R CMD INSTALL --library="$library" "$@" "$copy/quillon"
  status=$?
  rm -rf "$copy"
  return $status
}

# The testthat files against the package installed in `library`, counted in
# test blocks passed, failed and skipped; dev/testthat.R refuses to run if
# quillon loads from elsewhere.
# Usage: testthat_suite suite library [command...]; the command, if any,
# runs dev/testthat.R (the default runs it with Rscript).
testthat_suite() {
  local suite=$1 library=$2 counts=$logs/$1.counts log=$logs/$1.log
  shift 2
  [ $# -gt 0 ] || set -- Rscript dev/testthat.R
  rm -f "$counts"
  QUILLON_LIB=$library QUILLON_COUNTS=$counts "$@" >"$log" 2>&1
  testthat_record "$suite" $? "$log" "$counts"
}

# The same in `shards` processes side by side, each given its share of the
# tables of cases (QUILLON_SHARD=k/n), and counted as one run:
# dev/suites/shards.R joins their blocks and fails unless the shards
# together ran every case of every table exactly once. Each shard notes
# its progress in SUITE.K.progress (dev/testthat.R); one that notes nothing
# for `bound` seconds is ended, with everything it started, and the suite
# fails naming the file and the case it was in, long before the suite's own
# bound. The longest wait between two notes is reported either way, which
# is what a bound is fitted to.
# Usage: testthat_shards suite library shards bound command...
testthat_shards() {
  local suite=$1 library=$2 shards=$3 bound=$4 shard status=0 log=$logs/$1.log
  local pids=() progress stalled=false running now last
  shift 4
  rm -f "$logs/$suite".[0-9]*.*
  for shard in $(seq "$shards"); do
    (
      started=$SECONDS
      QUILLON_SHARD=$shard/$shards QUILLON_LIB=$library \
        QUILLON_COUNTS=$logs/$suite.$shard.counts QUILLON_BLOCKS=$logs/$suite.$shard.blocks \
        QUILLON_CASES=$logs/$suite.$shard.cases QUILLON_PROGRESS=$logs/$suite.$shard.progress \
        "$@" >"$logs/$suite.$shard.log" 2>&1
      status=$?
      echo "-- shard $shard of $shards took $((SECONDS - started)) s" >>"$logs/$suite.$shard.log"
      exit $status
    ) &
    pids+=($!)
  done
  local begun
  begun=$(date +%s)
  while :; do
    running=false
    for shard in $(seq "$shards"); do
      kill -0 "${pids[shard - 1]}" 2>/dev/null || continue
      running=true
      progress=$logs/$suite.$shard.progress
      now=$(date +%s)
      last=$(stat -c %Y "$progress" 2>/dev/null || echo "$begun")
      if [ $((now - last)) -gt "$bound" ]; then
        echo "$suite: no progress for $((now - last)) s $(progress_place "$progress") (shard $shard of $shards)"
        end_tree "${pids[shard - 1]}"
        progress_workers "$progress" | while read -r worker; do end_tree "$worker"; done
        stalled=true
      fi
    done
    $running || break
    sleep 2
  done
  # wait's stderr would only say which of them was killed, said above.
  for shard in $(seq "$shards"); do
    wait "${pids[shard - 1]}" 2>/dev/null || status=1
  done
  cat "$logs/$suite".[0-9]*.log >"$log"
  longest_wait "$logs/$suite".[0-9]*.progress
  # The workers are no one's children: dev/suites/run.sh adds their time.
  awk -F '\t' '$2 == "worker cpu" { s += $3 } END { if (s) printf "%.0f\n", s }' \
    "$logs/$suite".[0-9]*.progress >"$logs/$suite.worker-cpu"
  [ "$status" -eq 0 ] &&
    Rscript dev/suites/shards.R "$logs/$suite" "$shards" "$logs/$suite.counts" >>"$log" 2>&1
  status=$?
  grep -E "^shards:" "$log"
  if $stalled; then
    record "$suite" 0 1
  else
    testthat_record "$suite" "$status" "$log" "$logs/$suite.counts"
  fi
}

# Where a run is, read line by line from its progress file: the last test
# file it started and the last test or case in it. Each awk program that
# reads the file starts with these rules.
# shellcheck disable=SC2016 # awk's fields, not the shell's
progress_rules='
  FNR == 1 { file = ""; what = "" }
  $2 == "file" { file = $3; what = "" }
  $2 == "test" || $2 == "case" { what = $3 }
  function place() { return file == "" ? "" : file (what == "" ? "" : ", " what) }
'

# Where a run was when its progress file ends.
progress_place() { # progress-file
  [ -s "$1" ] || { echo "before R noted anything"; return; }
  awk -F '\t' "$progress_rules"'
    END { printf "in %s\n", (place() == "" ? "no test file yet" : place()) }
  ' "$1"
}

# The worker processes a run noted (tests/testthat/helper-routines.R).
progress_workers() { # progress-file
  [ -f "$1" ] && awk -F '\t' '$2 == "worker" { print $3 }' "$1"
}

# The longest time between two notes of any of the progress files, counted
# from R's start, and where that run was meanwhile.
longest_wait() { # progress-file...
  awk -F '\t' '
    FNR == 1 { previous = 0; file = ""; what = "" }
    { gap = $1 - previous
      if (gap > longest) {
        longest = gap
        where = (place() == "" ? "while R started" : "in " place())
      }
      previous = $1 }
    '"$progress_rules"'
    END { if (NR) printf "longest without progress: %.0f s, %s\n", longest, where }
  ' "$@"
}

# Ends a process and every process below it, the children first, each
# stopped before its children are looked for so that it can start no more.
end_tree() { # pid
  local child
  kill -STOP "$1" 2>/dev/null || return 0
  for child in $(pgrep -P "$1"); do
    end_tree "$child"
  done
  kill -KILL "$1" 2>/dev/null
}

# R reports some faults by printing rather than signalling: a routine that
# leaves the protection stack unbalanced makes R print "Warning: stack
# imbalance in '.Call', ...", and a warning that reaches the top level is
# printed as "Warning message(s):". Prints each such line of a log.
r_diagnostics() { # log
  grep -E "^Warning|stack imbalance" "$1"
}

# Records a testthat run from its exit status, log and counts file: a run
# that failed, wrote no counts, tripped a sanitizer or made R print a
# diagnostic fails the suite, whatever its blocks said.
testthat_record() { # suite status log counts
  local suite=$1 log=$3 ok bad skip
  if [ "$2" -ne 0 ] || [ ! -s "$4" ] || grep -qE "ERROR: AddressSanitizer|runtime error:" "$log"; then
    tail -n 60 "$log"
    record "$suite" 0 1
    return
  fi
  read -r ok bad skip <"$4"
  [ "$bad" -eq 0 ] || tail -n 200 "$log"
  if r_diagnostics "$log" | head -n 10 | grep .; then
    echo "R printed $(r_diagnostics "$log" | wc -l) diagnostics (build/logs/$suite.log): the run fails"
    bad=$((bad + 1))
  fi
  record "$suite" "$ok" "$bad" "$skip"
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

# A program of the native build (the native-build step), run by a checker
# script that writes "<passed> <failed>" to the file given as --counts; the
# checker's summary lines start with "ok", "FAILED" or say why it could not
# check.
# Usage: checked_program_suite suite program checker [checker options...],
# with the program's path under build/native.
checked_program_suite() {
  local suite=$1 program=$2 counts=$logs/$1.counts log=$logs/$1.log ok bad
  shift 2
  rm -f "$counts"
  python3 "$@" --counts "$counts" "$build/native/$program" >"$log" 2>&1
  grep -E "^(tmux [0-9]|terminal: |input-buffer-size|ok|FAILED|first|the writer|could not)" "$log" ||
    tail -n 40 "$log"
  if [ -s "$counts" ]; then
    read -r ok bad <"$counts"
    record "$suite" "$ok" "$bad"
  else
    record "$suite" 0 1
  fi
}

# Runs what a suite needs before it can test anything, logged to
# $logs/STEP.log. One that fails fails the suite and returns non-zero; one
# that succeeds is not counted.
prepare() { # suite step command...
  local suite=$1 step=$2
  shift 2
  "$@" >"$logs/$step.log" 2>&1 && return 0
  tail -n 40 "$logs/$step.log"
  echo "$suite not run: $step failed (build/logs/$step.log)"
  record "$suite" 0 1
  return 1
}

# Ends the processes whose environment holds `mark` (NAME=VALUE), as an
# entry's leftovers, and names each: TERM first, KILL after 5 s.
end_leftovers() { # mark
  local pids=() pid name names=() left
  mapfile -t pids < <(grep -lsxzF -- "$1" /proc/[0-9]*/environ | cut -d/ -f3)
  [ ${#pids[@]} -gt 0 ] || return 0
  for pid in "${pids[@]}"; do
    name=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-60 | sed 's/ *$//')
    [ -n "$name" ] || name=$(cat "/proc/$pid/comm" 2>/dev/null)
    names+=("${name:-a process that has since ended} (pid $pid)")
  done
  kill -TERM "${pids[@]}" 2>/dev/null
  for _ in $(seq 50); do
    left=()
    for pid in "${pids[@]}"; do
      [ ! -e "/proc/$pid" ] || left+=("$pid")
    done
    [ ${#left[@]} -gt 0 ] || break
    sleep 0.1
  done
  [ ${#left[@]} -eq 0 ] || kill -KILL "${left[@]}" 2>/dev/null
  printf '   left running when it ended, and ended: %s\n' "${names[@]}"
}
