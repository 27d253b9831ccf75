#!/usr/bin/env bash
# Builds the pkgdown site into BUILD-DIR/site, offline, from a copy of the
# work tree. pkgdown's own head loads scripts, Font Awesome and MathJax from
# CDNs; the site gets copies of them in its vendor/ folder, taken from the
# npm packages that dev/node/package-lock.json pins (the table-of-contents
# script, which no registry has, from pkgdown's own copy, with the shim in
# dev/site), and dev/site/offline.py points the built pages at them.
# Usage: dev/build-site.sh BUILD-DIR
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=dev/suites/lib.sh
source dev/suites/lib.sh
build=$(mkdir -p "$1" && cd "$1" && pwd)
bash dev/node.sh "$build"
modules=$build/node/node_modules
tree=$build/site-src/quillon
vendor=$tree/pkgdown/assets/vendor
rm -rf "$build/site-src" "$build/site" && mkdir -p "$vendor/fontawesome" "$vendor/mathjax"
copy_tree "$tree"
cp "$modules/headroom.js/dist/headroom.min.js" "$modules/headroom.js/dist/jQuery.headroom.min.js" \
  "$modules/clipboard/dist/clipboard.min.js" "$modules/fuse.js/dist/fuse.js" \
  "$modules/autocomplete.js/dist/autocomplete.jquery.min.js" "$modules/mark.js/dist/mark.min.js" \
  "$(Rscript -e 'cat(system.file("BS3/assets/bootstrap-toc.js", package = "pkgdown"))')" \
  dev/site/bootstrap-toc-bs5.js "$vendor/"
cp -r "$modules/@fortawesome/fontawesome-free/css" "$modules/@fortawesome/fontawesome-free/webfonts" \
  "$vendor/fontawesome/"
cp -r "$modules/mathjax/MathJax.js" "$modules/mathjax/config" "$modules/mathjax/jax" \
  "$modules/mathjax/extensions" "$vendor/mathjax/"
Rscript -e 'options(pkgdown.internet = FALSE)' \
  -e 'args <- commandArgs(TRUE)' \
  -e 'pkgdown::build_site(args[[1]], override = list(destination = args[[2]]), preview = FALSE)' \
  "$tree" "$build/site"
python3 dev/site/offline.py "$build/site"
