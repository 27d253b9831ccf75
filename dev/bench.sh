#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks with the package's own
# compile flags and runs them. Extra arguments go to Google Benchmark.
set -eu
cd "$(dirname "$0")/.."
bash dev/deps.sh test
cmake -S . -B build/bench -DQUILLON_BENCH=ON -DQUILLON_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" >/dev/null
exec build/bench/bench/quillon_bench "$@"
