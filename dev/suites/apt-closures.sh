#!/usr/bin/env bash
# What the fetch steps download from another Debian release must follow
# from that release's lists alone, whatever this machine has installed. For
# each release and the packages fetched from it (fetch-trixie.sh's, and
# tmux from each TMUX-ARCHIVE, as fetch-tmux.sh names them, with the
# libraries a tmux for a newer C library needs), the closure is worked out twice: with the machine's
# apt configuration as it is, and with a dpkg status that also lists a
# package the release no longer has (mime-support, which Debian 12's
# python3-pil depends on, so that many desktops have it). The two must
# agree, and apt must be able to download the whole closure from the
# release. Prints a line "ok: ..." or "FAILED: ..." for each.
# Usage: dev/suites/apt-closures.sh DIR TMUX-ARCHIVE...
set -uo pipefail
here=$(dirname "$0")
dir=$1
shift
# shellcheck source=dev/own-apt.sh
source "$here/../own-apt.sh"
rm -rf "$dir" && mkdir -p "$dir"

# The machine's status and a stanza for a package that Debian 13 and later
# dropped, read through an apt configuration file of its own, as a machine
# that has that package installed would have it.
status=$dir/status
{
  cat /var/lib/dpkg/status
  printf '%s\n' "" "Package: mime-support" "Status: install ok installed" "Priority: optional" \
    "Section: net" "Installed-Size: 17" "Maintainer: Debian <debian@example.org>" \
    "Architecture: all" "Version: 3.66" "Depends: media-types, mailcap" \
    "Description: transitional package" ""
} >"$status"
echo "Dir::State::status \"$status\";" >"$dir/installed.conf"

fetched=()
for what in mingw-ucrt compilers kitty; do
  fetched+=("$(bash "$here/fetch-trixie.sh" "$what" --packages)")
done
for archive in "$@"; do
  fetched+=("$(bash "$here/fetch-tmux.sh" "$archive" --packages)")
done

# The packages and all they depend on, from $suite's lists.
closure() {
  local package
  for package in "${packages[@]}"; do own_apt_closure "$package/$suite"; done | sort -u
}

failed=0
updated=" "
for line in "${fetched[@]}"; do
  read -r suite packages <<<"$line"
  read -ra packages <<<"$packages"
  apt=$dir/$suite
  if [ "${updated/ $suite /}" = "$updated" ]; then
    own_apt_update "$apt" "$suite" >"$dir/$suite.update.log" 2>&1 ||
      { echo "FAILED: $suite: apt-get update (see $dir/$suite.update.log)"; failed=1; continue; }
    updated+="$suite "
  fi
  own_apt "$apt"
  as_is=$(closure)
  with_it=$(APT_CONFIG=$dir/installed.conf closure)
  mapfile -t wanted <<<"$with_it"
  what="$suite ${packages[*]}"
  if [ -z "$as_is" ]; then
    echo "FAILED: $what: no closure"
    failed=1
  elif [ "$as_is" != "$with_it" ]; then
    echo "FAILED: $what: with mime-support installed the closure changes:"
    diff <(echo "$as_is") <(echo "$with_it") | sed 's/^/    /'
    failed=1
  elif ! APT_CONFIG=$dir/installed.conf apt-get "${own_apt_options[@]}" -q download \
      --print-uris "${wanted[@]/%//$suite}" >"$dir/$suite.uris" 2>"$dir/$suite.errors"; then
    echo "FAILED: $what: the download would fail: $(head -n 3 "$dir/$suite.errors")"
    failed=1
  else
    echo "ok: $what: ${#wanted[@]} packages, the same with mime-support installed, all downloadable"
  fi
done
exit $failed
