#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Kestrum and runs the direct analysis of the bundled
# sample survey (examples/sample_survey.csv), printing the latest five-year estimates.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
build/tools/kestrum_sample
