#!/usr/bin/env bash
# Unpacks the tmux of another Debian archive, without installing it, and
# leaves DIR/tmux, a script that runs it. ARCHIVE is a release's codename
# (bullseye), "backports" (the machine's release's backports) or
# "unstable". apt runs with a configuration and source lists of this
# script's own, made from the machine's Debian archives with the suite
# changed, so that the machine's own sources and lists stay as they are;
# apt checks the archive's signature with the machine's keyring. A tmux
# built for a newer C library than the machine's comes with the libraries
# it needs from the same archive and runs through the loader among them.
#
# What was unpacked is kept in a cache outside the clone, one folder per
# archive, shared by every clone on the machine and made under a lock into a
# temporary folder that is renamed into place once complete, as the strict R
# is. Prints "TMUX-PATH tmux VERSION" on the last line; fails if that is the
# tmux the machine already runs.
# With --packages in place of DIR, prints the suite and the package it
# fetches, and fetches nothing.
# Usage: dev/suites/fetch-tmux.sh ARCHIVE DIR|--packages
set -euo pipefail
archive=$1 dir=$2
# shellcheck source=/dev/null
. /etc/os-release
case $archive in
  backports) suite=$VERSION_CODENAME-backports ;;
  *) suite=$archive ;;
esac
if [ "$dir" = --packages ]; then
  echo "$suite tmux"
  exit
fi
# shellcheck source=dev/cache.sh
source "$(dirname "$0")/../cache.sh"
cache_open "tmux-$suite"
home=$cache_home

if ! "$home/tmux" -V >/dev/null 2>&1; then
  cache_start
  work=$cache_work
  # shellcheck source=dev/own-apt.sh
  source "$(dirname "$0")/../own-apt.sh"
  own_apt_update "$work/apt" "$suite"
  mkdir "$work/debs" "$work/root"
  (cd "$work/debs" && "${own_apt_get[@]}" download "tmux/$suite")
  # The C library that tmux was built for, against the machine's.
  wants=$(dpkg-deb -f "$work"/debs/tmux_*.deb Depends | grep -oP 'libc6 \(>= \K[^)]+' || true)
  if [ -n "$wants" ] &&
    ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' libc6)" ge "$wants"; then
    mapfile -t closure < <(own_apt_closure "tmux/$suite" | grep -vx tmux)
    (cd "$work/debs" && "${own_apt_get[@]}" download "${closure[@]/%//$suite}")
  fi
  for deb in "$work"/debs/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
  done
  loader=$(find "$work/root" -name 'ld-linux*.so*' -print -quit)
  if [ -n "$loader" ]; then
    libs=$(dirname "${loader#"$work"/}")
    # shellcheck disable=SC2016
    printf '#!/bin/sh\nhere=$(dirname "$0")\nexec "$here/%s" --library-path "$here/%s" "$here/root/usr/bin/tmux" "$@"\n' \
      "${loader#"$work"/}" "$libs" >"$work/tmux"
  else
    # shellcheck disable=SC2016
    printf '#!/bin/sh\nexec "$(dirname "$0")/root/usr/bin/tmux" "$@"\n' >"$work/tmux"
  fi
  chmod +x "$work/tmux"
  "$work/tmux" -V
  rm -rf "$work/apt" "$work/debs"
  cache_done
fi

cache_link "$dir"
version=$("$dir/tmux" -V)
if [ "$version" = "$(tmux -V)" ]; then
  echo "$suite has the machine's own $version"
  exit 1
fi
echo "$dir/tmux $version"
