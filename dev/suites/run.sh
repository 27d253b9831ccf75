#!/usr/bin/env bash
# Runs one suite or one shared step of dev/suites/CMakeLists.txt, as CTest
# starts it: checks that what it needs is there, runs it within its time
# bound, and prints what it has to say in one piece when it ends, on the
# descriptor dev/test.sh hands down (9) or else on standard output. A suite
# leaves its counts in build/logs/SUITE.result; an entry that succeeded
# leaves build/logs/NAME.ready, and a step that lacked a tool
# build/logs/STEP.missing.
# Usage: dev/suites/run.sh suite|step NAME SECONDS CORES NEEDS
set -u
cd "$(dirname "$0")/../.." || exit 1
root=$PWD
build=$root/build
logs=$build/logs
mkdir -p "$logs"
source dev/suites/lib.sh

if [ "$1" = body ]; then
  name=$2 jobs=$3
  # The cores this entry may use, for the builds and runs inside it.
  export QUILLON_JOBS=$jobs
  site_library=$(Rscript -e 'cat(.Library.site, sep = ":")')
  export R_LIBS="$build/lib${R_LIBS:+:$R_LIBS}"
  source dev/suites/bodies.sh
  run_body "$name"
  exit
fi

kind=$1 name=$2 seconds=$3 jobs=$4 needs=$5
out=$logs/$name.out
rm -f "$logs/$name.result" "$logs/$name.ready" "$logs/$name.missing" "$logs/$name.worker-cpu"
started=$SECONDS

# shellcheck disable=SC2086
if ! lacking=$(bash dev/deps.sh --check $needs); then
  if [ "$kind" = step ]; then
    echo "$lacking" >"$logs/$name.missing"
    echo "$name cannot run, $lacking" >"$out"
  elif [ "${CI:-}" = true ]; then
    { echo "$name cannot run, $lacking"; record "$name" 0 1; } >"$out"
  else
    { echo "$name skipped, $lacking"; record "$name" 0 0 1; } >"$out"
  fi
  status=1
else
  # timeout(1) leads a process group of its own and ends all of it, at the
  # bound or when this script is told to stop. What leaves that group (a
  # daemon, a terminal that starts a session of its own) still carries the
  # entry's mark in its environment, by which it is found once the entry
  # ends.
  mark="QUILLON_ENTRY=$name.$$"
  env "$mark" timeout --kill-after=10 "$seconds" bash dev/suites/run.sh body "$name" "$jobs" \
    >"$out" 2>&1 &
  runner=$!
  trap 'kill -TERM "$runner" 2>/dev/null' INT TERM HUP
  while :; do
    wait "$runner"
    status=$?
    kill -0 "$runner" 2>/dev/null || break
  done
  trap - INT TERM HUP
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    # What it was doing when it was ended.
    [ ! -s "$logs/$name.log" ] || tail -n 10 "$logs/$name.log" | sed 's/^/  | /' >>"$out"
    echo "$name timed out after $seconds s" >>"$out"
    [ "$kind" = step ] || record "$name" 0 1 >>"$out"
  fi
  if [ "$kind" = step ]; then
    if [ "$status" -eq 0 ]; then
      echo "-- $name ready" >>"$out"
    else
      { tail -n 40 "$logs/$name.log"; echo "-- $name failed (build/logs/$name.log)"; } >>"$out"
    fi
  fi
fi
# Whatever the entry left running is ended, and named in its block.
if [ -n "${mark:-}" ]; then
  end_leftovers "$mark" >>"$out"
fi
# The CPU time of what the entry ran and waited for (not a daemon such as a
# tmux server), which tells what it costs a machine with fewer cores. times
# is a builtin: in a pipeline it would run in a subshell, which has no
# children of its own.
times >"$out.times"
cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$out.times")
rm -f "$out.times"
# and that of processes the entry started but could not wait for, which it
# measured itself (dev/suites/lib.sh's torture workers).
if [ -s "$logs/$name.worker-cpu" ]; then
  cpu=$((cpu + $(cat "$logs/$name.worker-cpu")))
fi
echo "   ($name took $((SECONDS - started)) s, $cpu s of CPU)" >>"$out"

# One block at a time, whole, however many entries end together.
if { true >&9; } 2>/dev/null; then
  flock "$logs/.print.lock" cat "$out" >&9
else
  cat "$out"
fi
if [ "$kind" = suite ]; then
  [ -f "$logs/$name.result" ] && read -r _ failed _ <"$logs/$name.result" && [ "$failed" -eq 0 ]
else
  [ "$status" -eq 0 ]
fi && touch "$logs/$name.ready"
