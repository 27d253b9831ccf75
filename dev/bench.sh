#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks with the package's own
# compile flags, runs them and draws their figures into bench/passthrough.png
# (from build/bench/figures.csv). Extra arguments go to Google Benchmark.
set -eu
cd "$(dirname "$0")/.."
bash dev/deps.sh Rscript R:Rcpp cmake make g++ /usr/include/benchmark/benchmark.h
cmake -S . -B build/bench -DQUILLON_BENCH=ON -DQUILLON_TESTS=OFF >/dev/null
cmake --build build/bench -j "${QUILLON_JOBS:-$(nproc)}" >/dev/null
QUILLON_BENCH_CSV=build/bench/figures.csv build/bench/bench/quillon_bench "$@"
Rscript bench/plot.R build/bench/figures.csv bench/passthrough.png
echo "figures: build/bench/figures.csv, picture: bench/passthrough.png"
