#!/usr/bin/env bash
# Fails when a C or C++ source of ours differs from what clang-format makes of it (.clang-format).
# `clang-format -i` on the files it names fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(find src native tools tests bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
clang-format --dry-run --Werror "${sources[@]}"
