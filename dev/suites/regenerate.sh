#!/usr/bin/env bash
# Regenerates, on a copy of the work tree, what a tool generates from
# the sources, and fails unless the copy is left exactly as it was:
#   compile-attributes  Rcpp::compileAttributes() must find nothing to
#                       generate, since the exports source is hand-written;
#   document            roxygen2 must write NAMESPACE and man/ as they are;
#   readme              knitting README.Rmd, with the quillon that R_LIBS
#                       leads to, must write README.md as it is.
# Usage: dev/suites/regenerate.sh compile-attributes|document|readme
set -u
cd "$(dirname "$0")/../.." || exit 1
# shellcheck source=dev/suites/lib.sh
source dev/suites/lib.sh
case "${1:-}" in
  compile-attributes) code='invisible(Rcpp::compileAttributes(commandArgs(TRUE)[[1]]))' ;;
  document) code='roxygen2::roxygenise(commandArgs(TRUE)[[1]])' ;;
  readme) code='rmarkdown::render(file.path(commandArgs(TRUE)[[1]], "README.Rmd"), quiet = TRUE)' ;;
  *) echo "usage: $0 compile-attributes|document|readme" >&2; exit 2 ;;
esac
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir "$copy/before" "$copy/after"
copy_tree "$copy/before"
cp -r "$copy/before/." "$copy/after"
Rscript -e "$code" "$copy/after" || exit 1
diff -r "$copy/before" "$copy/after" && echo "$1 left the tree as it was"
