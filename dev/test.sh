#!/usr/bin/env bash
# Installs what is missing, then runs quillon's test suites: all of them, or
# those named as arguments (see `suites` below). Each suite reports its own
# counts; the last line sums them as "N passed, N failed". A suite whose
# preparation fails reports a failure: nothing runs against an older build.
set -u
cd "$(dirname "$0")/.."
root=$PWD
bash dev/deps.sh test || exit 1

suites="install testthat testthat-debug compile-attributes document lint coverage
  site workflows r-cmd-check native tmux nested-tmux kitty xterm mlterm
  tmux-backports nested-tmux-backports kitty-backports xterm-backports native-s390x
  native-aarch64 native-mingw native-libcxx fuzz warnings testthat-gctorture
  memory-growth native-sanitized testthat-sanitized testthat-valgrind
  testthat-cran-rcpp testthat-libcxx"
[ $# -eq 0 ] || suites="$*"

build=$root/build
logs=$build/logs
jobs=$(nproc)
mkdir -p "$logs"
source dev/suites/lib.sh

# The package in build/lib, installed once per run by whichever suite needs
# it first; a failed install fails every suite that needs it.
install_status=""
installed() { # suite
  if [ -z "$install_status" ]; then
    check install install_into "$build/lib"
    install_status=$?
  fi
  [ "$install_status" -eq 0 ] && return 0
  [ "$1" = install ] || not_run "$1" "the install failed"
  return 1
}
site_library=$(Rscript -e 'cat(.Library.site, sep = ":")')
export R_LIBS="$build/lib${R_LIBS:+:$R_LIBS}"

# The R that notices protection faults (dev/strict-r.sh), with CRAN's Rcpp
# and quillon built for it, prepared once per run by whichever suite needs
# it first. Its tests take testthat and the rest from the machine's site
# library, and run with the JIT off, which under torture takes minutes for
# what takes seconds without it.
strict_prepared() { # suite
  prepare_once "$1" install-strict-r bash dev/suites/strict-r.sh "$build" \
    "$build/strict-lib" "$build/strict-rcpp"
}
strict_r() { # command...
  env PATH="$build/strict-r/bin:$PATH" R_ENABLE_JIT=0 \
    R_LIBS="$build/strict-lib:$build/strict-rcpp:$site_library" "$@"
}

# The tmux a screen or passthrough suite runs: the machine's, or for a suite
# named *-backports, the release's backports tmux, unpacked into the build
# once per run by whichever suite needs it first. Sets $tmux_program.
tmux_for() { # suite
  tmux_program=$(command -v tmux)
  case $1 in *-backports) ;; *) return 0 ;; esac
  prepare_once "$1" fetch-backports-tmux bash dev/suites/backports-tmux.sh \
    "$build/backports-tmux" || return 1
  tmux_program=$build/backports-tmux/root/usr/bin/tmux
}

# The testthat files against the package built with an Rcpp of its own,
# both installed by the suite's script, which says where quillon loads
# Rcpp from. Usage: testthat_with_rcpp suite script package-lib rcpp-lib
testthat_with_rcpp() {
  prepare "$1" "install-$1" bash "$2" "$build" "$3" "$4" &&
    grep "^quillon loads Rcpp" "$logs/install-$1.log" &&
    testthat_suite "$1" "$3" env R_LIBS="$3:$4" Rscript dev/testthat.R
}

install_sanitized() {
  R_MAKEVARS_USER="$root/dev/sanitize.mk" install_into "$build/asan-lib" --no-test-load
}

for suite in $suites; do
  started=$SECONDS
  case $suite in
    install) installed install ;;
    testthat) installed "$suite" && testthat_suite "$suite" "$build/lib" ;;
    testthat-debug) testthat_suite "$suite" "" bash dev/suites/debug.sh "$build/debug" ;;
    compile-attributes | document) check "$suite" bash dev/suites/regenerate.sh "$suite" ;;
    lint)
      # Against this build's namespace, where the routine objects live.
      installed "$suite" &&
        check "$suite" Rscript -e 'l <- lintr::lint_package(); print(l); quit(status = length(l) > 0)' ;;
    coverage)
      check "$suite" bash dev/suites/coverage.sh "$build/coverage" &&
        tail -n 1 "$build/coverage/coverage.txt" ;;
    site) check "$suite" bash dev/suites/site.sh "$build" ;;
    workflows) check "$suite" bash dev/suites/workflows.sh "$build" ;;
    r-cmd-check) check "$suite" bash dev/suites/check.sh "$build" ;;
    native) ctest_suite native ;;
    tmux | tmux-backports | nested-tmux | nested-tmux-backports)
      # A real tmux hands the unwrapped control strings on, counted in cases;
      # nested, through a tmux inside a tmux, each case wrapped once a layer.
      layers=1
      [ "${suite#nested-}" = "$suite" ] || layers=2
      tmux_for "$suite" &&
        checked_program_suite "$suite" tests/tmux/quillon_tmux_writer \
          tests/tmux/passthrough.py --layers "$layers" --tmux "$tmux_program" \
          --log "$logs/$suite.bytes" ;;
    kitty | kitty-backports | xterm | xterm-backports | mlterm)
      # Images through tmux into a real terminal on an Xvfb screen, in TGP
      # for kitty and in sixel for xterm and mlterm, counted in modes and
      # scenes; the screenshots stay in the logs.
      terminal=${suite%-backports}
      format=sixel
      [ "$terminal" != kitty ] || format=tgp
      tmux_for "$suite" &&
        checked_program_suite "$suite" "tests/screen/quillon_${format}_drawer" \
          tests/screen/screen.py --terminal "$terminal" --tmux "$tmux_program" \
          --shots "$logs/$suite" --writer "$build/native/tests/screen/quillon_image_writer" ;;
    native-s390x | native-aarch64 | native-mingw)
      gtest_suite "$suite" bash dev/cross.sh "${suite#native-}" "$build/$suite" ;;
    native-libcxx)
      ctest_suite "$suite" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
        -DQUILLON_GTEST_SOURCE=/usr/src/googletest ;;
    fuzz) check fuzz bash dev/suites/fuzz.sh "$build" ;;
    warnings) check warnings bash dev/suites/warnings.sh ;;
    testthat-gctorture)
      strict_prepared "$suite" &&
        testthat_suite "$suite" "$build/strict-lib" strict_r Rscript dev/testthat.R gctorture ;;
    memory-growth) installed "$suite" && check "$suite" Rscript dev/memory.R ;;
    native-sanitized) ctest_suite native-sanitized -DQUILLON_SANITIZE=address,undefined ;;
    testthat-sanitized)
      prepare "$suite" install-sanitized install_sanitized &&
        testthat_suite "$suite" "$build/asan-lib" env R_LIBS="$build/asan-lib:$R_LIBS" \
          bash dev/suites/sanitized.sh Rscript dev/testthat.R ;;
    testthat-valgrind)
      strict_prepared "$suite" &&
        testthat_suite "$suite" "$build/strict-lib" strict_r bash dev/suites/valgrind.sh \
          "$logs/memcheck.log" ;;
    testthat-cran-rcpp)
      testthat_with_rcpp "$suite" dev/suites/cran-rcpp.sh "$build/cran-rcpp-quillon" \
        "$build/cran-rcpp" ;;
    testthat-libcxx)
      testthat_with_rcpp "$suite" dev/suites/libcxx.sh "$build/libcxx-lib" "$build/libcxx-rcpp" ;;
    *) not_run "$suite" "there is no such suite" ;;
  esac
  echo "   ($suite took $((SECONDS - started)) s)"
done

if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
