#!/usr/bin/env bash
# Installs the Node tools that dev/node/package-lock.json pins, each checked
# against the lock's integrity hash, into BUILD-DIR/node, from npm's cache
# when it has them, and does nothing when that install is already the
# lock's.
# Usage: dev/node.sh BUILD-DIR
set -eu
cd "$(dirname "$0")/.."
dir=$1/node
if ! cmp -s dev/node/package-lock.json "$dir/package-lock.json" || [ ! -d "$dir/node_modules" ]; then
  rm -rf "$dir" && mkdir -p "$dir"
  cp dev/node/package.json dev/node/package-lock.json "$dir/"
  (cd "$dir" && npm ci --prefer-offline --no-audit --no-fund --ignore-scripts)
fi
