#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks with the package's own
# compile flags, runs them and draws their figures into
# build/bench/passthrough.png (from build/bench/figures.csv). With
# --update-figure, that picture then replaces bench/passthrough.png, the
# one bench/README.md shows. Other arguments go to Google Benchmark.
# Usage: dev/bench.sh [--update-figure] [benchmark options...]
set -eu
cd "$(dirname "$0")/.."
update=false
if [ "${1:-}" = --update-figure ]; then
  update=true
  shift
fi
bash dev/deps.sh Rscript R:Rcpp cmake make g++ /usr/include/benchmark/benchmark.h
cmake -S . -B build/bench -DQUILLON_BENCH=ON -DQUILLON_TESTS=OFF >/dev/null
cmake --build build/bench -j "${QUILLON_JOBS:-$(nproc)}" >/dev/null
QUILLON_BENCH_CSV=build/bench/figures.csv build/bench/bench/quillon_bench "$@"
Rscript bench/plot.R build/bench/figures.csv build/bench/passthrough.png
echo "figures: build/bench/figures.csv, picture: build/bench/passthrough.png"
if $update; then
  cp build/bench/passthrough.png bench/passthrough.png
  echo "bench/passthrough.png updated"
fi
