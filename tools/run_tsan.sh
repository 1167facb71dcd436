#!/usr/bin/env bash
# Builds the test programs whose code runs threads of its own (the records' pages taken ahead,
# the XLSX inflating thread, the estimator's walk shared by cluster entry) with ThreadSanitizer
# into build-tsan/ and runs them; any data race it reports fails the run. Parallelism follows
# JOBS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-3}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DKESTRUM_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" \
  "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread"
programs=(test_core test_input test_fastjackknife)
cmake --build build-tsan -j "$jobs" --target "${programs[@]}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# The damaged XLS files are read in a child process because freexl frees what it never
# allocated on some of them; ThreadSanitizer's allocator stops that child with a report of its
# own, which the test expects as a refused file, so that test is left to the other sanitizers.
filter="-ExcelReader.DamagedXlsIsRefusedAndLeavesNothingBehind"
for program in "${programs[@]}"; do
  echo "tsan: $program"
  build-tsan/tests/"$program" --gtest_brief=1 "--gtest_filter=$filter"
done
