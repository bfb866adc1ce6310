#!/usr/bin/env bash
# Installs what is missing, builds Murmelo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec "${MURMELO_BUILD_DIR:-build}/bin/murmelo" "$@"
