#!/usr/bin/env bash
# Builds Thudly's Debian package: scripts/package.sh [BUILD_DIR]
# writes BUILD_DIR/thudly_VERSION_amd64.deb (BUILD_DIR: build), to install
# with `apt install ./BUILD_DIR/thudly_VERSION_amd64.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
scripts/install-deps.sh
scripts/build.sh "$dir"
cd "$dir"
cpack -G DEB
