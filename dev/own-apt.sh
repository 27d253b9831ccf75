# apt with a configuration of its own in a folder: its source lists, package
# lists and cache there, so that the machine's own stay as they are. Source
# this file, call own_apt DIR, write source lists into DIR/sources, then run
# apt-get "${own_apt_options[@]}" ....
own_apt() { # dir
  mkdir -p "$1/sources" "$1/lists/partial" "$1/cache/archives/partial"
  own_apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$1/sources"
    -o "Dir::State::Lists=$1/lists" -o "Dir::Cache=$1/cache" -o "Debug::NoLocking=1")
}
