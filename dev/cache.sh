# shellcheck shell=bash
# A folder kept outside the clone and shared by every clone on the machine
# (under $QUILLON_CACHE, else ~/.cache/quillon), made by one run under a
# lock while the others wait, in a temporary folder that is renamed into
# place only once complete, so that no run sees half of one or removes one
# that another run uses. Source this file, then:
#   cache_open NAME   sets cache_home to the folder and holds its lock (on
#                     file descriptor 8) until the script ends;
#   cache_start       removes what a killed run left and sets cache_work to
#                     a new temporary folder, removed when the script ends;
#   cache_done        renames cache_work, complete, into place;
#   cache_link DIR    makes DIR a link to the folder.
cache_open() { # name
  local root=${QUILLON_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillon}
  cache_home=$root/$1
  mkdir -p "$root"
  exec 8>"$cache_home.lock"
  flock 8
}
cache_start() {
  # No other run makes the folder while this one holds the lock.
  rm -rf "$cache_home" "$cache_home".work.*
  cache_work=$(mktemp -d "$cache_home.work.XXXXXX")
  trap 'rm -rf "$cache_work"' EXIT
}
cache_done() {
  mv "$cache_work" "$cache_home"
  trap - EXIT
}
cache_link() { # dir
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  ln -s "$cache_home" "$1"
}
