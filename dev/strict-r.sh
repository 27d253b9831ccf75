#!/usr/bin/env bash
# Builds an R that notices protection faults: the machine's own R version,
# from Debian's source package, configured with --enable-strict-barrier
# (R marks the nodes it frees and stops with "unprotected object ...
# encountered" when one is used again) and --with-valgrind-instrumentation=2
# (valgrind sees R's own heap), with memory profiling for tracemem(). The build is kept in a cache outside the
# clone, keyed by R's version and the configure flags, and reused while the
# key holds. Prints the path of its R on the last line.
# Usage: dev/strict-r.sh
set -eu
version=$(dpkg-query -W -f='${Version}' r-base-core)
flags="--enable-strict-barrier --with-valgrind-instrumentation=2
  --enable-memory-profiling --without-x --without-recommended-packages
  --with-readline=no --disable-java"
key=$(printf '%s\n%s\n' "$version" "$flags" | sha256sum | cut -c1-16)
root=${QUILLON_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillon}
home=$root/strict-r-$key
if [ -f "$home/.built" ]; then
  echo "$home/bin/R"
  exit 0
fi

# Debian's sources of the archives the machine already installs from, in an
# apt configuration of this script's own: the machine's lists stay as they
# are.
work=$root/strict-r-$key.work
rm -rf "$home" "$work"
# shellcheck source=dev/own-apt.sh
source "$(dirname "$0")/own-apt.sh"
own_apt "$work"
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] && sed -E 's/^Types:.*\bdeb\b.*/Types: deb-src/' "$list"
  echo
done >"$work/sources/quillon-src.sources"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] && sed -nE 's/^deb (.*)/deb-src \1/p' "$list"
done >"$work/sources/quillon-src.list"
apt-get "${own_apt_options[@]}" -q update >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
(cd "$work" && apt-get "${own_apt_options[@]}" -q source --only-source "r-base=$version") \
  >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'r-base-*' | head -n 1)
[ -n "$src" ] || { echo "the R source did not unpack"; exit 1; }
mv "$src" "$home"

cd "$home"
# shellcheck disable=SC2086
./configure $flags >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log"; exit 1; }
make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log"; exit 1; }
for setting in "TESTING_WRITE_BARRIER 1" "VALGRIND_LEVEL 2" "R_MEMORY_PROFILING 1"; do
  grep -q "^#define $setting\$" src/include/config.h ||
    { echo "configure did not set $setting"; exit 1; }
done
touch .built
rm -rf "$work"
echo "$home/bin/R"
