#!/usr/bin/env bash
# Installs what is missing, builds Thudly and runs every test: the whole
# suite on the release build, the preset reader under libFuzzer for 30
# seconds, then the core's and the window's tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh build
ctest --test-dir build --output-on-failure -j2

# New inputs go to a scratch folder; the seed corpus in fuzz/corpus stays as
# it is. A failing input is saved in build-fuzz/ as crash-* or leak-*.
scripts/build.sh build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTHUDLY_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
if ! build-fuzz/fuzz/preset_fuzzer -max_total_time=30 -max_len=4096 -dict=fuzz/preset.dict \
    -artifact_prefix=build-fuzz/ "$scratch" fuzz/corpus >build-fuzz/fuzz.log 2>&1; then
  tail -n 40 build-fuzz/fuzz.log
  echo "fuzz: the preset reader failed; the input is in build-fuzz/"
  exit 1
fi
echo "fuzz: $(grep -o 'Done [0-9]* runs' build-fuzz/fuzz.log) of the preset reader, no failure"

# The core's tests, then the window's and playback's offscreen tests (with
# leak reports off for those: Qt keeps some of its own allocations to exit).
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHUDLY_SANITIZE=ON \
  -DTHUDLY_BENCH=OFF -DTHUDLY_TOOLS=OFF >/dev/null
cmake --build build-sanitize -j2 --target core_tests reference_tests files_tests preset_fuzz_replay \
  ui_tests playback_tests
export UBSAN_OPTIONS=print_stacktrace=1
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitize --output-on-failure -j2 -L core
ASAN_OPTIONS=detect_leaks=0 build-sanitize/tests/ui_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=0 build-sanitize/tests/playback_tests --gtest_brief=1
