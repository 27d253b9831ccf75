#!/usr/bin/env bash
# Unpacks the tmux of the release's backports archive into DIR, without
# installing it: apt runs with a configuration and source list of this
# script's own, made from the machine's Debian archives with the suite
# changed, so that the machine's own sources and lists stay as they are.
# Prints the path of that tmux and its version on the last line; fails if
# that is the tmux the machine already runs.
# Usage: dev/suites/backports-tmux.sh DIR
set -eu
dir=$1
# shellcheck source=/dev/null
. /etc/os-release
suite=$VERSION_CODENAME-backports
rm -rf "$dir"
# shellcheck source=dev/own-apt.sh
source "$(dirname "$0")/../own-apt.sh"
own_apt "$dir"
mkdir -p "$dir/root"
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] || continue
  # The stanzas of the release itself (not -updates or -security alone).
  perl -00 -ne "print if s/^Suites:.*\\b$VERSION_CODENAME(\\s.*)?\$/Suites: $suite/m" "$list"
done >"$dir/sources/backports.sources"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -nE "s/^deb (\\[[^]]*\\] )?([^ ]+) $VERSION_CODENAME (.*)/deb \\1\\2 $suite \\3/p" "$list"
done >"$dir/sources/backports.list"
# The package is downloaded into the build, where apt's own user may not
# write.
apt_opts=("${own_apt_options[@]}" -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" -q update
(cd "$dir" && apt-get "${apt_opts[@]}" -q download "tmux/$suite")
dpkg-deb -x "$dir"/tmux_*.deb "$dir/root"
tmux=$dir/root/usr/bin/tmux
version=$("$tmux" -V)
if [ "$version" = "$(tmux -V)" ]; then
  echo "$suite has the machine's own $version"
  exit 1
fi
echo "$tmux $version"
