#!/usr/bin/env bash
# Runs a command with the sanitizer runtimes preloaded, for the package
# built with dev/sanitize.mk: R itself is not instrumented. Leak detection
# is off, since R does not free everything it allocates.
# Usage: dev/suites/sanitized.sh command...
exec env LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 "$@"
