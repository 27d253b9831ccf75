#!/usr/bin/env bash
# A bounded libFuzzer run (clang, AddressSanitizer and UBSan) seeded with
# the documented cases; QUILLON_FUZZ_SECONDS sets its length.
# Usage: dev/suites/fuzz.sh BUILD-DIR
set -eu
cd "$(dirname "$0")/../.."
dir=$1/fuzz
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++-14 -DQUILLON_TESTS=OFF \
  -DQUILLON_FUZZ=ON -DQUILLON_SANITIZE=address,undefined
cmake --build "$dir" -j "${QUILLON_JOBS:-$(nproc)}"
rm -rf "$dir/corpus" && cp -r tests/native/corpus "$dir/corpus"
exec "$dir/tests/native/quillon_fuzz" -max_total_time="${QUILLON_FUZZ_SECONDS:-60}" \
  -seed=1 -print_final_stats=1 "$dir/corpus"
