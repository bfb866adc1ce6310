#!/usr/bin/env bash
# Runs `npm ci` in ui/ when node_modules is missing or was installed from another
# package-lock.json. A lock keeps a parallel build and test run from installing twice at once.
set -euo pipefail
cd "$(dirname "$0")/.."
exec 9>.npm-ci.lock
flock 9
stamp=node_modules/.murmelo-lock-sha256
wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$wanted" ]]; then
  npm ci --no-audit --no-fund
  echo "$wanted" >"$stamp"
fi
