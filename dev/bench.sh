#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks with the package's own
# compile flags, runs them and draws their figures into
# build/bench/passthrough.png (from build/bench/figures.csv). With
# --update-figure, that picture then replaces bench/passthrough.png, the
# one bench/README.md shows. Other arguments go to Google Benchmark.
# QUILLON_CXX_STANDARD (17, as R builds the package) sets the standard the
# library and the benchmarks are built as, in build/bench-c++N for another.
# Usage: dev/bench.sh [--update-figure] [benchmark options...]
set -eu
cd "$(dirname "$0")/.."
update=false
if [ "${1:-}" = --update-figure ]; then
  update=true
  shift
fi
bash dev/deps.sh Rscript R:Rcpp cmake make g++ /usr/include/benchmark/benchmark.h
standard=${QUILLON_CXX_STANDARD:-17}
dir=build/bench
[ "$standard" = 17 ] || dir=build/bench-c++$standard
cmake -S . -B "$dir" -DQUILLON_BENCH=ON -DQUILLON_TESTS=OFF \
  -DQUILLON_CXX_STANDARD="$standard" >/dev/null
cmake --build "$dir" -j "${QUILLON_JOBS:-$(nproc)}" >/dev/null
QUILLON_BENCH_CSV=$dir/figures.csv "$dir/bench/quillon_bench" "$@"
Rscript bench/plot.R "$dir/figures.csv" "$dir/passthrough.png"
echo "figures: $dir/figures.csv, picture: $dir/passthrough.png"
if $update; then
  cp "$dir/passthrough.png" bench/passthrough.png
  echo "bench/passthrough.png updated"
fi
