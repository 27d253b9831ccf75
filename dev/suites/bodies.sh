# What each suite and step of dev/suites/CMakeLists.txt does, a function
# body_NAME each (those named after another archive share one, run_body),
# sourced by dev/suites/run.sh, which sets $name, $jobs (the cores the
# entry may use), $build, $logs and $site_library. A suite records its
# counts with the helpers of dev/suites/lib.sh; a step succeeds or fails,
# its output in build/logs/STEP.log.
# shellcheck shell=bash
declare name jobs build logs site_library

# The steps that suites share.
body_native-build() {
  { cmake -S . -B "$build/native" && cmake --build "$build/native" -j "$jobs"; } \
    >"$logs/$name.log" 2>&1
}
# CRAN's current Rcpp source, for the suites that build their own Rcpp.
body_cran-rcpp-source() {
  Rscript dev/fetch-cran-rcpp.R "$build/cran-rcpp-src" >"$logs/$name.log" 2>&1
}
# The R that notices protection faults, with CRAN's Rcpp and quillon built
# for it.
body_strict-r() {
  bash dev/suites/prepare-strict-r.sh "$build" "$build/strict-lib" "$build/strict-rcpp" \
    >"$logs/$name.log" 2>&1
}
# The Debian archives whose tmux the terminal suites also run on, each
# fetched by the step fetch-tmux-ARCHIVE, and those whose R the package
# suites also run on, each built by the step r-ARCHIVE. An entry named
# BODY-ARCHIVE runs body_BODY with $archive set to ARCHIVE (run_body);
# $archive is empty for the others. A screen suite with no body of its own
# runs screen_suite for the terminal its row names (QUILLON_TERMINAL,
# dev/suites/CMakeLists.txt).
other_tmux=(bullseye backports unstable)
other_r=(trixie unstable)
run_body() { # entry
  local body=$1 each
  archive=""
  for each in "${other_tmux[@]}" "${other_r[@]}"; do
    if [ "${1%-"$each"}" != "$1" ]; then
      archive=$each body=${1%-"$each"}
    fi
  done
  if declare -F "body_$body" >/dev/null; then
    "body_$body"
  elif [ -n "${QUILLON_TERMINAL:-}" ]; then
    screen_suite "$QUILLON_TERMINAL"
  else
    echo "dev/suites/bodies.sh has no body for $1"
    return 1
  fi
}
body_fetch-tmux() {
  bash dev/suites/fetch-tmux.sh "$archive" "$build/$name" >"$logs/$name.log" 2>&1
}
# The R of another archive, with CRAN's packages and quillon built for it
# (release_r): Debian 13's R 4.5, and unstable's R 4.6.
body_r() {
  bash dev/suites/prepare-release-r.sh "$build" "$archive" >"$logs/$name.log" 2>&1
}
release_r() { # command...
  env PATH="$build/r-$archive/bin:$PATH" \
    R_LIBS="$build/r-$archive-quillon:$build/r-$archive-lib" "$@"
}
# Prints the version of the archive's R, and fails if it is older than the
# release that archive is here for.
release_r_version() {
  local least
  case $archive in
    trixie) least=4.5.0 ;;
    unstable) least=4.6.0 ;;
  esac
  release_r Rscript -e 'cat(R.version.string, "\n")
    if (getRversion() < commandArgs(TRUE)) stop("older than R ", commandArgs(TRUE))' "$least"
}
body_testthat-r() {
  release_r_version &&
    testthat_suite "$name" "$build/r-$archive-quillon" release_r Rscript dev/testthat.R
}
body_r-cmd-check-r() {
  release_r_version && check "$name" release_r bash dev/suites/check.sh "$build/r-$archive-check"
}
# Debian 13's compilers (mingw-w64's for UCRT, and GCC 14 and clang 19)
# and kitty: the step fetch-WHAT runs dev/suites/fetch-trixie.sh WHAT.
fetch_trixie() {
  bash dev/suites/fetch-trixie.sh "${name#fetch-}" "$build/$name" >"$logs/$name.log" 2>&1
}
body_fetch-mingw-ucrt() { fetch_trixie; }
body_fetch-compilers() { fetch_trixie; }
body_fetch-kitty() { fetch_trixie; }
# What the fetch steps download, worked out as if this machine had a
# package installed that the other releases no longer have: a line each.
body_apt-closures() {
  bash dev/suites/apt-closures.sh "$build/$name" "${other_tmux[@]}" >"$logs/$name.log" 2>&1
  local status=$? passed failed
  grep -E "^(ok|FAILED)|^    " "$logs/$name.log" || tail -n 40 "$logs/$name.log"
  passed=$(grep -c "^ok" "$logs/$name.log")
  failed=$(grep -c "^FAILED" "$logs/$name.log")
  # A script that stopped before it could say why still fails the suite.
  [ "$status" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
  record "$name" "$passed" "$failed"
}
body_node-modules() {
  bash dev/node.sh "$build" >"$logs/$name.log" 2>&1
}

# The R that dev/build-r.sh strict built, with the packages built for it; its
# tests take testthat and the rest from the machine's site library, and run
# with the JIT off, which under torture takes minutes for what takes seconds
# without it.
strict_r() { # command...
  env PATH="$build/strict-r/bin:$PATH" R_ENABLE_JIT=0 QUILLON_STRICT_R="$build/strict-r" \
    R_LIBS="$build/strict-lib:$build/strict-rcpp:$site_library" "$@"
}

# The tmux a passthrough or screen suite runs: the machine's, or for a
# suite named after another archive, the one its fetch-tmux step unpacked.
tmux_program() {
  if [ -n "$archive" ]; then
    echo "$build/fetch-tmux-$archive/tmux"
  else
    command -v tmux
  fi
}

# The testthat files against the package built with an Rcpp of its own,
# both installed by the suite's script, which says where quillon loads
# Rcpp from. Usage: testthat_with_rcpp script package-lib rcpp-lib
testthat_with_rcpp() {
  prepare "$name" "install-$name" bash "$1" "$build" "$2" "$3" &&
    grep "^quillon loads Rcpp" "$logs/install-$name.log" &&
    testthat_suite "$name" "$2" env R_LIBS="$2:$3" Rscript dev/testthat.R
}

# A real tmux hands the unwrapped control strings on, counted in cases;
# nested, through a tmux inside a tmux, each case wrapped once a layer.
passthrough_suite() { # layers
  checked_program_suite "$name" tests/tmux/quillon_tmux_writer \
    tests/tmux/passthrough.py --layers "$1" --tmux "$(tmux_program)" \
    --log "$logs/$name.bytes"
}

# The guide's whole program in a real tmux, with no terminal: what it does
# outside tmux, with its hooks, and with each kind of input.
body_program() {
  checked_program_suite "$name" tests/screen/quillon_program tests/tmux/program.py \
    --tmux "$(tmux_program)"
}

# Images through tmux into a real terminal (on an Xvfb screen, or in a
# headless chromium for xterm.js), in the formats its module gives
# (tests/screen/terminals/), counted in modes and scenes; the screenshots
# stay in the logs. The suites of one terminal, each on a tmux
# release of its own, share the screens it draws with no tmux in
# build/shared-screens, which dev/test.sh empties before each run. With
# QUILLON_ONLY set (dev/test.sh --only), only the scenes it picks run.
screen_suite() { # terminal
  checked_program_suite "$name" tests/screen \
    tests/screen/screen.py --terminal "$1" --suite "$name" --tmux "$(tmux_program)" \
    --shots "$logs/$name" --writer "$build/native/tests/screen/quillon_image_writer" \
    --program "$build/native/tests/screen/quillon_program" \
    --reruns "$logs/$name.reruns" --shared "$build/shared-screens" \
    ${QUILLON_ONLY+"--only=$QUILLON_ONLY"}
}

# The package as R users get it.
body_install() { check install install_into "$build/lib"; }
body_testthat() { testthat_suite testthat "$build/lib"; }
body_testthat-debug() {
  testthat_suite "$name" "" bash dev/suites/debug.sh "$build/debug"
}
body_compile-attributes() { check "$name" bash dev/suites/regenerate.sh "$name"; }
body_document() { check "$name" bash dev/suites/regenerate.sh "$name"; }
body_readme() {
  check "$name" env R_LIBS="$build/lib${R_LIBS:+:$R_LIBS}" bash dev/suites/regenerate.sh readme
}
body_lint() {
  # Against this build's namespace, where the routine objects live.
  check lint Rscript -e 'l <- lintr::lint_package(); print(l); quit(status = length(l) > 0)'
}
body_harness-lint() {
  check "$name" bash dev/suites/harness-lint.sh && tail -n 1 "$logs/$name.log"
}
body_coverage() {
  check coverage bash dev/suites/coverage.sh "$build/coverage" &&
    tail -n 1 "$build/coverage/coverage.txt"
}
body_r-cmd-check() { check "$name" bash dev/suites/check.sh "$build"; }
body_memory-growth() { check "$name" Rscript dev/memory.R; }
body_site() { check site bash dev/suites/site.sh "$build"; }
body_workflows() { check workflows bash dev/suites/workflows.sh "$build"; }

# The native sources on their own.
body_native() { ctest_suite native; }
body_native-sanitized() { ctest_suite "$name" -DQUILLON_SANITIZE=address,undefined; }
# The byte kernels' tests of the C++23 build, which runs every escaper the
# CPU has, under memcheck, which knows AVX2. The tests count allocations by
# an operator new of their own, which memcheck would take over without
# nouserintercepts. Those of many thousand envelopes are left to the other
# suites: each takes a minute or more under memcheck.
body_native-valgrind() {
  gtest_suite "$name" valgrind -q --error-exitcode=99 --soname-synonyms=somalloc=nouserintercepts \
    "$build/native/tests/native/quillon_tests_cxx23" --gtest_filter="DoubleEscapes.*:CountByte.*:\
Envelope.EveryEscaperDoublesAnEscAtEveryPosition:Envelope.EveryEscaperAgreesWithTheModelOnRandomInput"
}
body_native-libcxx() {
  ctest_suite "$name" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
    -DQUILLON_GTEST_SOURCE=/usr/src/googletest
}
cross_suite() { gtest_suite "$name" bash dev/cross.sh "${name#native-}" "$build/$name"; }
body_native-s390x() { cross_suite; }
body_native-aarch64() { cross_suite; }
body_native-mingw-ucrt() {
  QUILLON_MINGW_UCRT=$build/fetch-mingw-ucrt cross_suite
  local status=$?
  grep "^-- mingw-ucrt, .* imports" "$logs/$name.log" | sed "s/^-- /   /"
  return $status
}
body_fuzz() { check fuzz bash dev/suites/fuzz.sh "$build"; }
body_warnings() {
  PATH=$build/fetch-compilers/bin:$PATH check warnings bash dev/suites/warnings.sh &&
    grep "^compiler " "$logs/warnings.log"
}

# Control strings through a real tmux, and images into real terminals.
body_tmux() { passthrough_suite 1; }
body_nested-tmux() { passthrough_suite 2; }
# The screen suites whose terminal is not the machine's: kitty 0.41, Debian
# 13's (the fetch-kitty step), and xterm.js from dev/node's lock (the
# node-modules step), drawn by its DOM renderer and by its WebGL one. The
# others need no body (run_body).
body_kitty-0.41() { PATH=$build/fetch-kitty/bin:$PATH screen_suite kitty; }
body_xtermjs() { NODE_PATH=$build/node/node_modules screen_suite xtermjs; }
body_xtermjs-webgl() { NODE_PATH=$build/node/node_modules screen_suite xtermjs-webgl; }

# The package under tools that see memory faults, and against other builds
# of Rcpp.
# A shard more than the run's cores, up to four: the first takes the files
# that deal out no cases, whose calls run in the test process, and the rest
# share the table's cases, sent to a lean worker, so that three of them end
# about when the first does. On two cores the suite holds one, and three
# shards keep both busy beside the other suites. Each shard ends if it notes
# no progress for three minutes, about three times the longest wait between
# two notes (the refused call of test-conditions.R, in the test process);
# the suite prints that wait.
body_testthat-gctorture() {
  local shards=$((${QUILLON_RUN_JOBS:-$jobs} + 1))
  [ "$shards" -le 4 ] || shards=4
  testthat_shards "$name" "$build/strict-lib" "$shards" 180 \
    strict_r env QUILLON_GCTORTURE=true Rscript dev/testthat.R
}
# One shard, ended after five minutes without progress: R's start under
# memcheck is the longest wait between two notes.
body_testthat-valgrind() {
  testthat_shards "$name" "$build/strict-lib" 1 300 \
    strict_r bash dev/suites/valgrind.sh "$logs/memcheck.log"
}
install_sanitized() {
  R_MAKEVARS_USER="$PWD/dev/sanitize.mk" install_into "$build/asan-lib" --no-test-load
}
body_testthat-sanitized() {
  prepare "$name" install-sanitized install_sanitized &&
    testthat_suite "$name" "$build/asan-lib" env R_LIBS="$build/asan-lib:$R_LIBS" \
      bash dev/suites/sanitized.sh Rscript dev/testthat.R
}
body_testthat-cran-rcpp() {
  testthat_with_rcpp dev/suites/cran-rcpp.sh "$build/cran-rcpp-quillon" "$build/cran-rcpp"
}
body_testthat-libcxx() {
  testthat_with_rcpp dev/suites/libcxx.sh "$build/libcxx-lib" "$build/libcxx-rcpp"
}
