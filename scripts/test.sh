#!/usr/bin/env bash
# Installs what is missing, builds Thudly with its tests and runs them all:
# the whole suite on the release build; then the core alone, built without
# Qt by clang with AddressSanitizer and UndefinedBehaviorSanitizer, with the
# preset reader under libFuzzer for 30 seconds and the core's tests; then the
# window's and playback's offscreen tests, the LV2 instrument in its test
# host and its UI module in its own (hostile inputs included) under the
# sanitizers too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# Every tree is built one source per target (a unity build): the headers of
# Qt, GoogleTest and the standard library, most of each compile, are read and
# their templates compiled once per target instead of once per file. It
# halves the time of a build from scratch. LLVM's linker, lld, links the
# tests' programs in a quarter of ld's time.
unity=-DCMAKE_UNITY_BUILD=ON
lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
scripts/build.sh build -DTHUDLY_TESTS=ON -DTHUDLY_BENCH=ON -DTHUDLY_TOOLS=ON "$unity" "${lld[@]}"

# The core stands alone: no Qt is looked for in this build. Line tables are
# all the sanitizers' reports need of the debug information.
cmake -S . -B build-core -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" "$unity" "${lld[@]}" \
  -DTHUDLY_QT=OFF -DTHUDLY_FUZZ=ON -DTHUDLY_TESTS=ON >/dev/null
# The window's, playback's and the plugin's tests under the sanitizers, at
# -O0: it builds in two thirds of -O1's time, and the tests run in seconds
# all the same.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHUDLY_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" "$unity" "${lld[@]}" -DTHUDLY_TESTS=ON \
  >/dev/null
# The release tests wait on X servers, sound servers and hosts much of the
# time: both trees build beside them at the lowest priority, on what the
# tests leave idle, and at full speed once the tests are done.
(nice -n 19 cmake --build build-core -j2 &&
  nice -n 19 cmake --build build-sanitize -j2 --target ui_tests playback_tests plugin_tests \
    plugin_ui_tests) >build-sanitize/build.log 2>&1 &
builds=$!
ctest --test-dir build --output-on-failure -j2
if ! wait "$builds"; then
  tail -n 40 build-sanitize/build.log
  echo "the sanitizer builds failed"
  exit 1
fi

# New inputs go to a scratch folder; the seed corpus in fuzz/corpus stays as
# it is. A failing input is saved in build-core/ as crash-* or leak-*. The
# fuzzer has one core to itself for its 30 s; the core's tests, one at a
# time, take about as long on the other.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
build-core/fuzz/preset_fuzzer -max_total_time=30 -max_len=4096 -dict=fuzz/preset.dict \
  -artifact_prefix=build-core/ "$scratch" fuzz/corpus >build-core/fuzz.log 2>&1 &
fuzzer=$!
export UBSAN_OPTIONS=print_stacktrace=1
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-core --output-on-failure -L core

# The window's and playback's offscreen tests (with leak reports off: Qt
# keeps some of its own allocations to exit), and the plugin and its UI with
# leak reports on: two streams side by side, each waiting on its servers and
# editors while the other computes.
(
  ASAN_OPTIONS=detect_leaks=0 build-sanitize/tests/ui_tests --gtest_brief=1
  ASAN_OPTIONS=detect_leaks=0 build-sanitize/tests/playback_tests --gtest_brief=1
) >"$scratch/window.log" 2>&1 &
window=$!
(
  LV2_PATH="$PWD/build-sanitize/lv2:$PWD/build-sanitize/tests/plugin/lv2:/usr/lib/lv2" \
    ASAN_OPTIONS=detect_leaks=1 build-sanitize/tests/plugin/plugin_tests --gtest_brief=1
  ASAN_OPTIONS=detect_leaks=1 build-sanitize/tests/plugin/plugin_ui_tests --gtest_brief=1
) >"$scratch/plugin.log" 2>&1 &
plugin=$!
failed=0
for stream in window plugin; do
  wait "${!stream}" || { failed=1; echo "the sanitized $stream tests failed:"; }
  cat "$scratch/$stream.log"
done
if ! wait "$fuzzer"; then
  tail -n 40 build-core/fuzz.log
  echo "fuzz: the preset reader failed; the input is in build-core/"
  exit 1
fi
echo "fuzz: $(grep -o 'Done [0-9]* runs' build-core/fuzz.log) of the preset reader, no failure"
exit "$failed"
