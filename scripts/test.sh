#!/usr/bin/env bash
# Installs what is missing, checks the C++ formatting, builds Murmelo with its tests and runs every
# test; then runs the native unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/test-sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
export MURMELO_BUILD_DIR=${MURMELO_BUILD_DIR:-build-tests}
scripts/build.sh -DMURMELO_TESTS=ON
# whisper.cpp's OpenMP threads spin while they wait; with several model runs at once on a busy machine the
# spinning starves the rest and a run that takes seconds takes minutes (as in scripts/test-sanitize.sh).
export OMP_WAIT_POLICY=passive
ctest --test-dir "$MURMELO_BUILD_DIR" --output-on-failure --timeout 900 -j "$(nproc)"
scripts/test-sanitize.sh
