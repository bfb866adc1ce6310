#!/usr/bin/env bash
# Configures and builds Murmelo into build/ (or $MURMELO_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${MURMELO_BUILD_DIR:-build}
build_type=${MURMELO_BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
