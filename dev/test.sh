#!/usr/bin/env bash
# Runs quillon's test suites side by side under CTest: all of them, the
# named ones, or the groups named with -L, each with only the steps it
# needs (dev/suites/CMakeLists.txt has the table). What the chosen suites
# need is installed first where it can be (dev/deps.sh); with
# QUILLON_NO_INSTALL=1 what is missing is named and nothing runs. Each
# suite prints its counts when it ends; the last line sums them as
# "N passed, N failed" (", N skipped" when any). A suite whose step failed
# is reported as not run, a failure: nothing runs against an older build.
# The line before the last names the screen scenes that ran again, if any:
# more than one fails the run. With --only TEXT, the screen suites named
# run only their scenes whose id or name holds TEXT, counted as the suite
# counts them (tests/screen/scenes.py).
# Usage: dev/test.sh [-j JOBS] [-L LABEL]... [--list] [--only TEXT] [SUITE...]
# JOBS defaults to QUILLON_JOBS, else every core.
set -u
cd "$(dirname "$0")/.." || exit 1
root=$PWD
jobs=${QUILLON_JOBS:-$(nproc)}
labels=()
names=()
list=false
unset only
usage="usage: dev/test.sh [-j JOBS] [-L LABEL]... [--list] [--only TEXT] [SUITE...]"
while [ $# -gt 0 ]; do
  case $1 in
    -j | -L | --only) [ $# -gt 1 ] || { echo "$usage" >&2; exit 2; } ;;&
    -j) jobs=$2; shift ;;
    -j*) jobs=${1#-j} ;;
    -L) labels+=("$2"); shift ;;
    --only) only=$2; shift ;;
    --list) list=true ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done

logs=$root/build/logs
mkdir -p "$logs"
bash dev/deps.sh cmake flock timeout || exit 1
cmake -S dev/suites -B build/suites -DQUILLON_JOBS="$jobs" >"$logs/suites.log" 2>&1 ||
  { cat "$logs/suites.log"; exit 1; }
table=build/suites/suites.txt

if $list; then
  echo "suite and its groups (and the steps it needs):"
  awk '$1 == "suite" { printf "  %-24s %s%s\n", $2, $3, ($4 == "-" ? "" : "  (" $4 ")") }' "$table"
  exit 0
fi

# The suites chosen, in the table's order.
label_pattern=$(IFS='|'; echo "${labels[*]:-}")
mapfile -t chosen < <(awk -v names=" ${names[*]:-} " -v labels="$label_pattern" '
  $1 != "suite" { next }
  names == "  " && labels == "" { print $2; next }
  index(names, " " $2 " ") { print $2; next }
  labels != "" { n = split($3, own, ","); for (i = 1; i <= n; i++) if (own[i] ~ "^(" labels ")$") { print $2; next } }
' "$table")
for wanted in "${names[@]}"; do
  grep -q "^suite $wanted " "$table" || { echo "there is no suite $wanted (dev/test.sh --list)"; exit 2; }
done
[ ${#chosen[@]} -gt 0 ] || { echo "no suite has the label ${labels[*]}"; exit 2; }
if [ -n "${only+set}" ]; then
  [ ${#names[@]} -gt 0 ] || { echo "--only needs the screen suites named"; exit 2; }
  for suite in "${chosen[@]}"; do
    awk -v suite="$suite" '$2 == suite && ("," $3 ",") ~ /,screen,/ { found = 1 } END { exit !found }' \
      "$table" || { echo "--only picks scenes, and $suite is not a screen suite"; exit 2; }
  done
  # The screen suites' runner hands it on (dev/suites/bodies.sh).
  export QUILLON_ONLY=$only
else
  unset QUILLON_ONLY
fi

# What they and their steps need, installed at once.
field() { # column name
  awk -v column="$1" -v entry="$2" '$2 == entry { print $column }' "$table" | tr ',' '\n' | grep -vx -- -
}
entries=$(for suite in "${chosen[@]}"; do echo "$suite"; field 4 "$suite"; done | sort -u)
# shellcheck disable=SC2046
if ! bash dev/deps.sh $(for entry in $entries; do field 5 "$entry"; done | sort -u); then
  case ${QUILLON_NO_INSTALL:-0} in
    0 | "") echo "(the suites that need these will say so)" ;;
    *) exit 1 ;;
  esac
fi

rm -f "$logs"/*.result "$logs"/*.ready "$logs"/*.missing "$logs"/*.reruns
rm -rf build/shared-screens
pattern="^($(IFS='|'; echo "${chosen[*]}"))\$"
started=$SECONDS
# Each suite prints its block on descriptor 9 as it ends; CTest itself is
# quiet, since the blocks say all it would. CTest and the suites' runners
# lead a process group of their own, so that an interrupt reaches every
# runner, and each runner ends its suite's own group.
# QUILLON_RUN_JOBS tells an entry the cores of the whole run.
# CTest counts in half cores (dev/suites/CMakeLists.txt).
QUILLON_RUN_JOBS=$jobs setsid ctest --test-dir build/suites -j "$((2 * jobs))" -Q -R "$pattern" 9>&1 \
  --output-log "$logs/ctest.log" &
ctest_pid=$!
interrupted=false
trap 'interrupted=true; kill -TERM -- "-$ctest_pid" 2>/dev/null' INT TERM HUP
while :; do
  wait "$ctest_pid"
  kill -0 "$ctest_pid" 2>/dev/null || break
done
trap - INT TERM HUP

passed=0
failed=0
skipped=0
for suite in "${chosen[@]}"; do
  if [ -f "$logs/$suite.result" ]; then
    read -r ok bad skip <"$logs/$suite.result"
  else
    ok=0 bad=1 skip=0 outcome="not run"
    reason="it left no counts (build/logs/$suite.out, build/logs/ctest.log)"
    for step in $(field 4 "$suite"); do
      if [ -f "$logs/$step.missing" ]; then
        reason="its step $step cannot run, $(cat "$logs/$step.missing")"
        [ "${CI:-}" = true ] || { bad=0 skip=1 outcome=skipped; }
        break
      elif [ ! -f "$logs/$step.ready" ]; then
        reason="its step $step failed (build/logs/$step.log)"
        break
      fi
    done
    echo "$suite $outcome: $reason"
  fi
  passed=$((passed + ok))
  failed=$((failed + bad))
  skipped=$((skipped + skip))
done
echo "   (${#chosen[@]} suites on $jobs cores took $((SECONDS - started)) s)"
# A screen scene whose images must arrive and did not runs again (a
# loaded machine now and then makes a terminal leave one out, while a fault
# of the recipe shows on every run), and its suite names it in
# SUITE.reruns. One such scene a run can be chance; more fail the run.
reran=()
for suite in "${chosen[@]}"; do
  [ -f "$logs/$suite.reruns" ] || continue
  while IFS= read -r scene; do
    reran+=("$suite: $scene")
  done <"$logs/$suite.reruns"
done
if [ ${#reran[@]} -gt 0 ]; then
  echo "scenes that ran again: $(printf '%s; ' "${reran[@]}" | sed 's/; $//')"
  if [ ${#reran[@]} -gt 1 ]; then
    echo "${#reran[@]} scenes ran again, more than one: the run fails"
    failed=$((failed + 1))
  fi
elif compgen -G "$logs/*.reruns" >/dev/null; then
  echo "scenes that ran again: none"
fi
! $interrupted || echo "the run was interrupted: the suites still running were ended"

if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
