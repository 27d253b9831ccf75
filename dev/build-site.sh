#!/usr/bin/env bash
# Builds the pkgdown site into BUILD-DIR/site, offline, from a copy of the
# work tree. The scripts that pkgdown's pages call, which pkgdown would
# fetch from the network, are served from the site's own vendor/ folder,
# taken from the npm packages that dev/node/package-lock.json pins, and the
# table-of-contents script, which no registry has, from pkgdown's own copy.
# Usage: dev/build-site.sh BUILD-DIR
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=dev/suites/lib.sh
source dev/suites/lib.sh
build=$(mkdir -p "$1" && cd "$1" && pwd)
bash dev/node.sh "$build"
modules=$build/node/node_modules
tree=$build/site-src/quillon
rm -rf "$build/site-src" "$build/site" && mkdir -p "$tree/pkgdown/assets/vendor"
copy_tree "$tree"
cp "$modules/headroom.js/dist/headroom.min.js" "$modules/headroom.js/dist/jQuery.headroom.min.js" \
  "$modules/clipboard/dist/clipboard.min.js" "$modules/fuse.js/dist/fuse.min.js" \
  "$modules/autocomplete.js/dist/autocomplete.jquery.min.js" "$modules/mark.js/dist/mark.min.js" \
  "$(Rscript -e 'cat(system.file("BS3/assets/bootstrap-toc.js", package = "pkgdown"))')" \
  "$tree/pkgdown/assets/vendor/"
Rscript -e 'options(pkgdown.internet = FALSE)' \
  -e 'args <- commandArgs(TRUE)' \
  -e 'pkgdown::build_site(args[[1]], override = list(destination = args[[2]]), preview = FALSE)' \
  "$tree" "$build/site"
