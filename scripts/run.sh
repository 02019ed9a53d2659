#!/usr/bin/env bash
# Installs what is missing, builds the program and its LV2 instrument (what
# `cmake --install build` then installs) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target thudly thudly_lv2
exec build/thudly "$@"
