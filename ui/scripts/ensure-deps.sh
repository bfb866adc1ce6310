#!/usr/bin/env bash
# Runs `npm ci` in ui/ when node_modules is missing or older than package-lock.json (npm writes
# node_modules/.package-lock.json at every install). A lock keeps two runs from installing at once.
set -euo pipefail
cd "$(dirname "$0")/.."
exec 9>.npm-ci.lock
flock 9
installed=node_modules/.package-lock.json
if [[ ! -f $installed || package-lock.json -nt $installed ]]; then
  npm ci --no-audit --no-fund
fi
