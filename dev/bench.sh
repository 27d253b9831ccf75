#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks with the package's own
# compile flags, runs them and draws their figures into
# build/bench/passthrough.png (from build/bench/figures.csv). With
# --update-figure, that picture then replaces bench/passthrough.png, the
# one bench/README.md shows. Other arguments go to Google Benchmark.
# QUILLON_CXX_STANDARD (17, as R builds the package) sets the standard the
# library and the benchmarks are built as, in build/bench-c++N for another.
# QUILLON_BENCH_CXX=g++-14 builds them with Debian 13's GCC 14 instead (as
# R 4.5 on Debian 13 builds the package), unpacked by
# dev/suites/fetch-trixie.sh with that release's Google Benchmark, into
# build/bench-g++-14-c++N, and runs them through that release's loader; the
# library is the part that needs no R, which is all the bench calls.
# Usage: dev/bench.sh [--update-figure] [benchmark options...]
set -eu
cd "$(dirname "$0")/.."
update=false
if [ "${1:-}" = --update-figure ]; then
  update=true
  shift
fi
standard=${QUILLON_CXX_STANDARD:-17}
case ${QUILLON_BENCH_CXX:-} in
  "")
    bash dev/deps.sh Rscript R:Rcpp cmake make g++ /usr/include/benchmark/benchmark.h
    dir=build/bench
    [ "$standard" = 17 ] || dir=build/bench-c++$standard
    cmake -S . -B "$dir" -DQUILLON_BENCH=ON -DQUILLON_TESTS=OFF \
      -DQUILLON_CXX_STANDARD="$standard" >/dev/null
    cmake --build "$dir" -j "${QUILLON_JOBS:-$(nproc)}" >/dev/null
    bench=("$dir/bench/quillon_bench")
    ;;
  g++-14)
    bash dev/deps.sh Rscript
    dir=build/bench-g++-14-c++$standard
    mkdir -p "$dir"
    bash dev/suites/fetch-trixie.sh compilers build/fetch-compilers >/dev/null
    trixie=build/fetch-compilers/root/usr/lib/x86_64-linux-gnu
    read -ra cxxflags <<<"$(R CMD config CXXFLAGS)"
    build/fetch-compilers/bin/g++-14 -std=gnu++"$standard" "${cxxflags[@]}" -DNDEBUG \
      -DQUILLON_PLAIN_CXX -Isrc -Itests/native src/byte_kernels*.cpp src/cpu_features.cpp src/term_utils.cpp \
      bench/passthrough_bench.cpp bench/peers.cpp -lbenchmark -pthread -o "$dir/quillon_bench"
    bench=("$trixie/ld-linux-x86-64.so.2" --library-path "$trixie" "$dir/quillon_bench")
    ;;
  *) echo "QUILLON_BENCH_CXX: g++-14, or unset for this machine's compiler" >&2; exit 2 ;;
esac
QUILLON_BENCH_CSV=$dir/figures.csv "${bench[@]}" "$@"
rm -f "$dir/passthrough.png"
Rscript bench/plot.R "$dir/figures.csv" "$dir/passthrough.png"
echo "figures: $dir/figures.csv"
[ -f "$dir/passthrough.png" ] || exit 0
echo "picture: $dir/passthrough.png"
if $update; then
  cp "$dir/passthrough.png" bench/passthrough.png
  echo "bench/passthrough.png updated"
fi
