#!/usr/bin/env bash
# Installs what is missing, builds quillon into build/lib and prints what it
# knows about this terminal.
set -eu
cd "$(dirname "$0")/.."
bash dev/deps.sh Rscript R:Rcpp make g++
mkdir -p build/lib
# --preclean: objects left by another build (a sanitized one, say) must not
# be linked into this one. MAKEFLAGS compiles the sources side by side.
MAKEFLAGS="-j${QUILLON_JOBS:-$(nproc)}" R CMD INSTALL --preclean --clean --no-test-load --library=build/lib . >build/install.log 2>&1 ||
  { cat build/install.log; exit 1; }
R_LIBS="$PWD/build/lib" Rscript -e 'print(quillon::term_capabilities())'
