# shellcheck shell=bash
# apt with a configuration of its own in a folder: its source lists, package
# lists and cache there, so that the machine's own stay as they are. Source
# this file, call own_apt DIR, write source lists into DIR/sources (or have
# own_apt_suite write the machine's own with another suite), then run
# apt-get "${own_apt_options[@]}" ....
# What is fetched from another release is worked out from that release's
# lists alone: apt is given an empty dpkg status and no preferences, since
# a package this machine has installed but the release no longer has would
# otherwise be taken as one to download from it, and a pin of the machine's
# could change which version is chosen.
own_apt() { # dir
  mkdir -p "$1/sources" "$1/lists/partial" "$1/cache/archives/partial" "$1/preferences.d"
  : >"$1/status"
  own_apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$1/sources"
    -o "Dir::State::Lists=$1/lists" -o "Dir::Cache=$1/cache" -o "Debug::NoLocking=1"
    -o "Dir::State::status=$1/status" -o "Dir::Etc::Preferences=$1/preferences"
    -o "Dir::Etc::PreferencesParts=$1/preferences.d")
}

# Source lists in DIR/sources made from the machine's Debian archives with
# the release's suite changed to SUITE (a codename, or CODENAME-backports);
# apt checks that archive's signature with the machine's keyring.
own_apt_suite() { # dir suite
  local list codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    # The stanzas of the release itself (not -updates or -security alone).
    perl -00 -ne "print if s/^Suites:.*\\b$codename(\\s.*)?\$/Suites: $2/m" "$list"
  done >"$1/sources/other.sources"
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    sed -nE "s/^deb (\\[[^]]*\\] )?([^ ]+) $codename (.*)/deb \\1\\2 $2 \\3/p" "$list"
  done >"$1/sources/other.list"
}

# own_apt and own_apt_suite in DIR, then apt-get update: own_apt_get is then
# the apt-get to run, as root, for SUITE. Packages are downloaded into a
# folder of the caller's, where apt's own user may not write.
own_apt_update() { # dir suite
  own_apt "$1"
  own_apt_suite "$1" "$2"
  own_apt_get=(apt-get "${own_apt_options[@]}" -o "APT::Sandbox::User=root" -q)
  "${own_apt_get[@]}" update
}

# The packages that PACKAGE/SUITE depends on, itself included, all the way
# down, as apt-get download takes them: real packages only, one a line.
own_apt_closure() { # package/suite
  apt-cache "${own_apt_options[@]}" depends --recurse --no-recommends --no-suggests \
    --no-conflicts --no-breaks --no-replaces --no-enhances "$1" | grep -v '^[ <]' | sort -u
}
