#!/usr/bin/env bash
# Builds the native unit tests (core, decode helper) with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ (or $MURMELO_SANITIZE_BUILD_DIR) and runs them.
# whisper.cpp stays uninstrumented (taken from the test build's, $MURMELO_BUILD_DIR or build-tests/,
# when there is one) and runs on the CPU; the page and the end-to-end tests are not part of this run.
# Any sanitizer report, in a test or in a program a test started, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${MURMELO_SANITIZE_BUILD_DIR:-build-sanitize}
mkdir -p "$build_dir"

# LeakSanitizer needs to stop the process's threads, which some containers refuse; where it cannot,
# the run goes on without leak checks rather than failing on every exit.
leak_probe="$build_dir/leak-probe"
echo 'int main() { return 0; }' | "${CXX:-c++}" -fsanitize=address -x c++ - -o "$leak_probe"
detect_leaks=1
if ! ASAN_OPTIONS=detect_leaks=1 "$leak_probe" >/dev/null 2>&1; then
  detect_leaks=0
  echo "LeakSanitizer does not work on this machine; running without leak checks." >&2
fi

# AddressSanitizer reports go to files, so one from a child program (the decode helper, the model
# generator) is seen even when the test only expected that child to fail. GCC's separate UBSan
# runtime ignores log_path next to ASan, so its reports stay on standard error; the abort that
# follows fails the test it happened in, or the test's check of the child's exit.
logs="$PWD/$build_dir/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
asan_options=(halt_on_error=1 abort_on_error=1 "detect_leaks=$detect_leaks" check_initialization_order=1
  strict_init_order=1 detect_stack_use_after_return=1 "log_path=$logs/asan")
ASAN_OPTIONS=$(IFS=:; echo "${asan_options[*]}")
export ASAN_OPTIONS
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

# whisper.cpp's OpenMP threads spin while they wait; with the sanitizer's slower code in the same
# processes and several tests at once, the spinning starves the rest and a model run takes minutes.
export OMP_WAIT_POLICY=passive

# whisper.cpp and ggml stay uninstrumented: they come ready-built from the test build when there is
# one (scripts/test.sh makes it first), and are built here only when there is none. Either way
# without the GPU backend: this run stays on the CPU, as GPU drivers are no code of ours to check.
tests_build=${MURMELO_BUILD_DIR:-build-tests}
whisper_from=""
if [ -e "$tests_build/bin/libwhisper.so" ]; then
  whisper_from="$(cd "$tests_build" && pwd)"
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURMELO_TESTS=ON -DMURMELO_BENCH=OFF \
  -DMURMELO_SANITIZE=ON -DMURMELO_UI_DIST="$PWD/tests/host/fixtures/page" -DMURMELO_WHISPER_FROM_BUILD="$whisper_from" \
  -DMURMELO_VULKAN=OFF
status=0
cmake --build "$build_dir" --parallel "$(nproc)" --target murmelo_unit_tests || status=$?
if [ "$status" -eq 0 ]; then
  ctest --test-dir "$build_dir" --output-on-failure --timeout 900 -j "$(nproc)" || status=$?
fi

if compgen -G "$logs/*" >/dev/null; then
  for report in "$logs"/*; do
    echo "=== sanitizer report $(basename "$report")" >&2
    cat "$report" >&2
  done
  echo "The sanitizer run found faults (reports above, kept in $logs)." >&2
  status=1
fi
exit "$status"
