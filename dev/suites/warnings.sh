#!/usr/bin/env bash
# Compiles every source of the package with each compiler at -Wall -Wextra
# -pedantic, under C++17 (what the package asks for) and the later standards
# that R moves its default to, and prints the warnings per compiler and
# standard. The casts of the routine table to DL_FUNC, which R's
# registration API requires, are set aside. Exits non-zero if any other
# warning is left, if a source does not compile, or if a compiler is missing.
# The machine's GCC 12 and clang 14 are those of Debian 12; GCC 14 and
# clang 19, Debian 13's, are the ones of today's CRAN checks and Rtools,
# looked for on PATH (dev/suites/fetch-trixie.sh compilers leaves them).
set -u
cd "$(dirname "$0")/../.." || exit 1
r_include=$(R CMD config --cppflags | sed 's/^-I//')
rcpp_include=$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')
[ -n "$rcpp_include" ] || { echo "Rcpp is not installed"; exit 1; }
# clang 14 spells C++23 by its draft name.
builds="g++:c++17 g++:c++20 g++:c++23 clang++-14:c++17 clang++-14:c++20 clang++-14:c++2b
  g++-14:c++17 g++-14:c++20 g++-14:c++23 clang++-19:c++17 clang++-19:c++20 clang++-19:c++23"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One compile, its diagnostics in OUT/COMPILER:STANDARD/SOURCE.log, and a
# .refused file beside them when it fails.
# shellcheck disable=SC2317 # run by the shells that xargs starts
compile_one() { # out build source
  local dir=$1/$2 compiler=${2%%:*} standard=${2#*:}
  mkdir -p "$dir"
  "$compiler" -std="$standard" -Wall -Wextra -pedantic -O2 -c -o /dev/null \
    -isystem "$r_include" -isystem "$rcpp_include" "$3" 2>"$dir/$(basename "$3").log" ||
    touch "$dir/$(basename "$3").refused"
}
export -f compile_one
export r_include rcpp_include

status=0
for build in $builds; do
  command -v "${build%%:*}" >/dev/null && continue
  echo "${build%%:*}: not installed"
  status=1
done
[ "$status" -eq 0 ] || exit 1
compilers=$(for build in $builds; do echo "${build%%:*}"; done | uniq)
for compiler in $compilers; do
  echo "compiler $compiler: $("$compiler" --version | head -n 1)"
done
for build in $builds; do
  for source in src/*.cpp; do printf '%s %s %s\n' "$out" "$build" "$source"; done
done | xargs -P "${QUILLON_JOBS:-$(nproc)}" -n 3 bash -c 'compile_one "$@"' _

for build in $builds; do
  dir=$out/$build
  refused=$(find "$dir" -name '*.refused' | wc -l)
  casts=$(cat "$dir"/*.log | grep -c "Wcast-function-type")
  others=$(cat "$dir"/*.log | grep "warning:" | grep -vc "Wcast-function-type")
  echo "${build%%:*} -std=${build#*:}: $refused sources refused, $others warnings ($casts DL_FUNC casts set aside)"
  if [ "$refused" -gt 0 ] || [ "$others" -gt 0 ]; then
    cat "$dir"/*.log | grep -E "error:|warning:" | grep -v "Wcast-function-type"
    status=1
  fi
done

# The native-code article's program and the recipes it shows (the files of
# the screen tests, which it reads when it is knitted), built by the command
# it gives from beside a clone, with each compiler in place of g++: what a
# reader who copies it gets.
article=$out/article
mkdir -p "$article" && ln -sfn "$PWD" "$article/quillon"
command=$(awk '/^```sh$/ { keep = 1; text = ""; next }
  /^```$/ && keep { keep = 0; if (text ~ /QUILLON_PLAIN_CXX/) print text }
  keep { text = text $0 " " }' vignettes/articles/native-code.Rmd | sed 's/\\ / /g')
read -r -a words <<<"$command"
[ "${words[0]:-}" = g++ ] || { echo "no g++ command in the article: '$command'"; status=1; }
for compiler in $compilers; do
  log=$article/$compiler.log
  rm -f "$article/program"
  { (cd "$article" && "$compiler" "${words[@]:1}") >"$log" 2>&1 && [ -x "$article/program" ]; } ||
    { cat "$log"; echo "$compiler: the article's program did not build"; status=1; continue; }
  others=$(grep -c "warning:" "$log")
  echo "$compiler, the article's program and its recipes: $others warnings"
  [ "$others" -eq 0 ] || { grep "warning:" "$log"; status=1; }
done

# The whole library linked with link-time optimisation, once as R CMD INSTALL
# builds it and once as devtools::load_all() does, where the one-definition
# and type checks see every translation unit at once.
for ndebug in -DNDEBUG -UNDEBUG; do
  log=$out/lto$ndebug.log
  g++ -std=c++17 -shared -fPIC -O2 -flto -Wall -Wodr -Wlto-type-mismatch "$ndebug" \
    -isystem "$r_include" -isystem "$rcpp_include" src/*.cpp -o "$out/lto.so" 2>"$log" ||
    { cat "$log"; echo "g++ -flto $ndebug: the library did not link"; status=1; continue; }
  others=$(grep "warning:" "$log" | grep -vc "Wcast-function-type")
  echo "g++ -flto $ndebug: $others warnings"
  [ "$others" -eq 0 ] || { grep -E "warning:" "$log" | grep -v "Wcast-function-type"; status=1; }
done
exit $status
