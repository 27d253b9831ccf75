#!/usr/bin/env bash
# Builds an R from Debian's source package:
#   strict  the machine's own R version, configured with
#           --enable-strict-barrier (R marks the nodes it frees and stops
#           with "unprotected object ... encountered" when one is used
#           again) and --with-valgrind-instrumentation=2 (valgrind sees R's
#           own heap), with memory profiling for tracemem(): the R that
#           notices protection faults;
#   SUITE   the R of another Debian release (trixie, or unstable),
#           configured as Debian 12's is, without those: the R that users
#           of that release run. Unstable's Debian files are not served,
#           but its upstream tarballs are: its R is built from the tarball
#           of the newest version whose tarball can be had, checked against
#           the hash in the suite's signed source index.
# Both link the machine's BLAS and LAPACK, as Debian's R does, rather than
# compiling R's own: LAPACK is one large Fortran source that the rest of the
# build waits for, and no suite calls either.
#
# The build is kept in a cache outside the clone, keyed by R's version (for
# another release, its name), the configure flags and this script's layout,
# and shared by every clone on the machine: one run builds it under a lock
# while the others wait, into a temporary folder that is renamed into place
# only once it is complete, so that no run ever sees half a build or removes
# one that another run uses. Prints the R's path on standard output and
# nothing else; what went wrong, on standard error.
# Usage: dev/build-r.sh strict|SUITE
set -euo pipefail
mode=${1:?usage: dev/build-r.sh strict|SUITE}
common="--without-x --without-recommended-packages
  --with-readline=no --disable-java --with-blas --with-lapack"
if [ "$mode" = strict ]; then
  version=$(dpkg-query -W -f='${Version}' r-base-core)
  flags="--enable-strict-barrier --with-valgrind-instrumentation=2
  --enable-memory-profiling $common"
  name=strict-r
  source_spec="r-base=$version"
else
  version=$mode
  # Debian builds its R with memory profiling, which tracemem() needs.
  flags="--enable-memory-profiling $common"
  name=r-$mode
  source_spec="r-base/$mode"
fi
key=$(printf '%s\n%s\nmake R and doc, installed, with config.h\n' "$version" "$flags" | sha256sum | cut -c1-16)
# shellcheck source=dev/cache.sh
source "$(dirname "$0")/cache.sh"
cache_open "$name-$key"
home=$cache_home

if [ ! -x "$home/bin/R" ] || [ ! -f "$home/config.h" ]; then
  cache_start
  work=$cache_work
  fail() { # log: its tail goes to standard error
    tail -n 40 "$1" >&2
    exit 1
  }
  # The upstream tarball of the newest version of r-base in the suite's
  # source index whose tarball is served, unpacked into DIR. apt-helper
  # keeps it only if its SHA-256 is the one the index gives.
  upstream_source() { # dir
    local version line uri file size hash
    for version in $(apt-cache "${own_apt_options[@]}" showsrc --only-source r-base |
      sed -n 's/^Version: //p' | sort -V -r -u); do
      line=$(apt-get "${own_apt_options[@]}" source --print-uris --only-source "r-base=$version" |
        grep "\.orig\.tar\.") || continue
      read -r uri file size hash <<<"$line"
      echo "r-base $version: $file, $size bytes, $hash"
      /usr/lib/apt/apt-helper "${own_apt_options[@]}" -o APT::Sandbox::User=root \
        download-file "${uri//\'/}" "$1/$file" "$hash" || continue
      tar -xf "$1/$file" -C "$1"
      return
    done
    echo "no version of r-base in $mode has a tarball that could be had"
    return 1
  }

  # Debian's sources of the archives the machine already installs from (or
  # of the other release), in an apt configuration of this script's own:
  # the machine's lists stay as they are.
  # shellcheck source=dev/own-apt.sh
  source "$(dirname "$0")/own-apt.sh"
  own_apt "$work/apt"
  if [ "$mode" = strict ]; then
    for list in /etc/apt/sources.list.d/*.sources; do
      [ -f "$list" ] && cat "$list"
      echo
    done >"$work/apt/sources/quillon.sources"
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$list" ] && grep -E '^deb ' "$list"
    done >"$work/apt/sources/quillon.list"
  else
    own_apt_suite "$work/apt" "$mode"
  fi
  sed -i -E 's/^Types:.*\bdeb\b.*/Types: deb-src/' "$work"/apt/sources/*.sources
  sed -i -E 's/^deb /deb-src /' "$work"/apt/sources/*.list
  apt-get "${own_apt_options[@]}" -q update >"$work/apt.log" 2>&1 || fail "$work/apt.log"
  mkdir "$work/source"
  if [ "$mode" = unstable ]; then
    upstream_source "$work/source" >>"$work/apt.log" 2>&1 || fail "$work/apt.log"
  else
    (cd "$work/source" && apt-get "${own_apt_options[@]}" -q source --only-source "$source_spec") \
      >>"$work/apt.log" 2>&1 || fail "$work/apt.log"
  fi
  src=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'r-base-*' -o -type d -name 'R-*' |
    head -n 1)
  [ -n "$src" ] || { echo "the R source did not unpack" >&2; exit 1; }

  cd "$src"
  # shellcheck disable=SC2086
  ./configure --prefix="$home" $flags >"$work/configure.log" 2>&1 || fail "$work/configure.log"
  if [ "$mode" = strict ]; then
    for setting in "TESTING_WRITE_BARRIER 1" "VALGRIND_LEVEL 2" "R_MEMORY_PROFILING 1"; do
      grep -q "^#define $setting\$" src/include/config.h ||
        { echo "configure did not set $setting" >&2; exit 1; }
    done
  fi
  # Every core, whatever share the caller has: a build happens once a
  # machine, and other runs wait for it. R, its base packages and the NEWS
  # that make install copies: the suites read none of the base packages'
  # help pages or vignettes, which the default target also builds.
  # Byte-compiling those packages is most of the build, and under the
  # strict barrier every collection is a full one; a large starting heap
  # leaves fewer of them, and the compiled code is the same.
  { R_NSIZE=20000000 R_VSIZE=2000M make -j"$(nproc)" R && make -C doc docs; } \
    >"$work/make.log" 2>&1 || fail "$work/make.log"
  make install DESTDIR="$work/stage" >"$work/install.log" 2>&1 || fail "$work/install.log"
  # The installed R has no config.h of its own; the suites that run on this
  # R read this copy to know what it was built with.
  cp src/include/config.h "$work/stage$home/config.h"
  mv "$work/stage$home" "$home"
fi
echo "$home/bin/R"
