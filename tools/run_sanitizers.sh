#!/usr/bin/env bash
# Builds every library, program and test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs the whole suite there. Any sanitizer report fails its test: UBSan
# findings abort, and LeakSanitizer reports leaks at exit except those listed, with the reason,
# in tools/lsan.supp (tools/asan.supp likewise for reports from libraries). Parallelism follows
# JOBS (default 3). The build is optimised with -O1 and has line tables only (-g1): it compiles in
# half the time of -O2 -g, and the reports still name the file and line of every frame.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-3}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DKESTRUM_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS="suppressions=$PWD/tools/asan.supp:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
ctest --test-dir build-asan --output-on-failure --timeout 1800 -j "$jobs"
