#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Kestrum and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build
ctest --test-dir build --output-on-failure --timeout 600
