#!/usr/bin/env bash
# Installs the Debian packages that a task needs and this machine lacks.
# Usage: dev/deps.sh run|document|site|test
set -eu

run_packages="r-base-dev r-cran-rcpp"
document_packages="$run_packages r-cran-roxygen2"
site_packages="$run_packages r-cran-pkgdown nodejs"
test_packages="$document_packages r-cran-testthat r-cran-withr pandoc tidy qpdf
  cmake g++ libgtest-dev googletest libbenchmark-dev clang-14 libclang-rt-14-dev
  valgrind tmux python3 qemu-user-static g++-s390x-linux-gnu g++-aarch64-linux-gnu
  kitty xterm mlterm xvfb x11-apps imagemagick libsixel-bin chafa libjemalloc2 libc++-14-dev libc++abi-14-dev
  g++-mingw-w64-x86-64-posix wine64 aspell aspell-en r-cran-devtools r-cran-lintr
  r-cran-covr gcovr r-cran-pkgdown chromium nodejs
  dpkg-dev gfortran libcurl4-openssl-dev libpcre2-dev libbz2-dev liblzma-dev
  zlib1g-dev libicu-dev libblas-dev liblapack-dev"

case "${1:-}" in
  run) wanted=$run_packages ;;
  document) wanted=$document_packages ;;
  site) wanted=$site_packages ;;
  test) wanted=$test_packages ;;
  *) echo "usage: dev/deps.sh run|document|site|test" >&2; exit 2 ;;
esac

missing=""
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" ||
    missing="$missing $pkg"
done
# A Node.js from elsewhere brings its own npm, which Debian's npm package
# would conflict with: that one is wanted only where no npm runs.
case "$1" in
  site | test) command -v npm >/dev/null 2>&1 || missing="$missing npm" ;;
esac
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q >/dev/null
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing >/dev/null
