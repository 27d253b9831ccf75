#!/usr/bin/env bash
# Builds an R that notices protection faults: the machine's own R version,
# from Debian's source package, configured with --enable-strict-barrier
# (R marks the nodes it frees and stops with "unprotected object ...
# encountered" when one is used again) and --with-valgrind-instrumentation=2
# (valgrind sees R's own heap), with memory profiling for tracemem(). It
# links the machine's BLAS and LAPACK, as Debian's R does, rather than
# compiling R's own: LAPACK's one Fortran source took 70 s of a core that
# the rest of the build waited for, and no suite calls either.
#
# The build is kept in a cache outside the clone, keyed by R's version, the
# configure flags and this script's layout, and shared by every clone on the
# machine: one run builds it under a lock while the others wait, into a
# temporary folder that is renamed into place only once it is complete, so
# that no run ever sees half a build or removes one that another run uses.
# Prints the R's path on standard output and nothing else; what went wrong,
# on standard error.
# Usage: dev/build-strict-r.sh
set -euo pipefail
version=$(dpkg-query -W -f='${Version}' r-base-core)
flags="--enable-strict-barrier --with-valgrind-instrumentation=2
  --enable-memory-profiling --without-x --without-recommended-packages
  --with-readline=no --disable-java --with-blas --with-lapack"
key=$(printf '%s\n%s\nmake R and doc, installed, with config.h\n' "$version" "$flags" | sha256sum | cut -c1-16)
# shellcheck source=dev/cache.sh
source "$(dirname "$0")/cache.sh"
cache_open "strict-r-$key"
home=$cache_home

if [ ! -x "$home/bin/R" ] || [ ! -f "$home/config.h" ]; then
  cache_start
  work=$cache_work
  fail() { # log: its tail goes to standard error
    tail -n 40 "$1" >&2
    exit 1
  }

  # Debian's sources of the archives the machine already installs from, in
  # an apt configuration of this script's own: the machine's lists stay as
  # they are.
  # shellcheck source=dev/own-apt.sh
  source "$(dirname "$0")/own-apt.sh"
  own_apt "$work/apt"
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && sed -E 's/^Types:.*\bdeb\b.*/Types: deb-src/' "$list"
    echo
  done >"$work/apt/sources/quillon-src.sources"
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && sed -nE 's/^deb (.*)/deb-src \1/p' "$list"
  done >"$work/apt/sources/quillon-src.list"
  apt-get "${own_apt_options[@]}" -q update >"$work/apt.log" 2>&1 || fail "$work/apt.log"
  mkdir "$work/source"
  (cd "$work/source" && apt-get "${own_apt_options[@]}" -q source --only-source "r-base=$version") \
    >>"$work/apt.log" 2>&1 || fail "$work/apt.log"
  src=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'r-base-*' | head -n 1)
  [ -n "$src" ] || { echo "the R source did not unpack" >&2; exit 1; }

  cd "$src"
  # shellcheck disable=SC2086
  ./configure --prefix="$home" $flags >"$work/configure.log" 2>&1 || fail "$work/configure.log"
  for setting in "TESTING_WRITE_BARRIER 1" "VALGRIND_LEVEL 2" "R_MEMORY_PROFILING 1"; do
    grep -q "^#define $setting\$" src/include/config.h ||
      { echo "configure did not set $setting" >&2; exit 1; }
  done
  # Every core, whatever share the caller has: a build happens once a
  # machine, and other runs wait for it. R, its base packages and the NEWS
  # that make install copies: the suites read none of the base packages'
  # help pages or vignettes, which the default target also builds.
  # Byte-compiling those packages is most of the build, and under the
  # strict barrier every collection is a full one; a large starting heap
  # leaves fewer of them (stats took 46 s in place of 59), and the compiled
  # code is the same.
  { R_NSIZE=20000000 R_VSIZE=2000M make -j"$(nproc)" R && make -C doc docs; } \
    >"$work/make.log" 2>&1 || fail "$work/make.log"
  make install DESTDIR="$work/stage" >"$work/install.log" 2>&1 || fail "$work/install.log"
  # The installed R has no config.h of its own; the suites that run on this
  # R read this copy to know what it was built with.
  cp src/include/config.h "$work/stage$home/config.h"
  mv "$work/stage$home" "$home"
fi
echo "$home/bin/R"
