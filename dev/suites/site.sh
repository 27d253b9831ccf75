#!/usr/bin/env bash
# Builds the site with dev/build-site.sh and opens it in headless chromium with
# dev/node/site-check.cjs, served over HTTP on a free port of the loopback;
# the screenshots of its pages go into BUILD-DIR/logs/site.
# Usage: dev/suites/site.sh BUILD-DIR
set -u
cd "$(dirname "$0")/../.." || exit 1
build=$(mkdir -p "$1" && cd "$1" && pwd)
bash dev/build-site.sh "$build" || exit 1
python3 -u -m http.server --bind 127.0.0.1 --directory "$build/site" 0 >"$build/site-server.log" 2>&1 &
server=$!
trap 'kill $server' EXIT
port=""
for _ in $(seq 50); do
  port=$(sed -nE 's/.* port ([0-9]+) .*/\1/p' "$build/site-server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the site's HTTP server did not start"; exit 1; }
NODE_PATH=$build/node/node_modules node dev/node/site-check.cjs "http://127.0.0.1:$port/" . \
  "$build/logs/site"
