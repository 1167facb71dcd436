#!/usr/bin/env bash
# Runs every test program of a build once whole, all its tests in one process in a shuffled
# order. ctest gives each test a process of its own, which hides a test that leans on what an
# earlier one left behind (a stored setting, a file, a global); here such a test fails. Each
# program's log, which names its seed, lies in <build>/shuffled/; SEED=<n> runs that order again.
# The programs run in the folder and on the offscreen Qt platform that ctest gives them.
#   tools/run_shuffled.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"
list="$build/tests/test_programs.txt"
if [ ! -f "$list" ]; then
  echo "run_shuffled: $list is missing: configure and build the tests first" >&2
  exit 2
fi
seed=()
if [ -n "${SEED:-}" ]; then seed=("--gtest_random_seed=$SEED"); fi
logs="$build/shuffled"
mkdir -p "$logs"
passed=0
failed=0
while IFS= read -r program; do
  [ -n "$program" ] || continue
  name="$(basename "$program")"
  log="$logs/$name.log"
  start=$SECONDS
  status=0
  (cd "$build/tests" && QT_QPA_PLATFORM=offscreen timeout 1800 "$program" --gtest_shuffle "${seed[@]}") \
    >"$log" 2>&1 || status=$?
  order="$(grep -o 'seed of [0-9]*' "$log" | head -1 || true)"
  summary="$(grep -E '^\[  PASSED  \]|^\[  FAILED  \] [0-9]+ test' "$log" | tr '\n' ' ' || true)"
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "run_shuffled: $name, $order: ${summary:-no summary} ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    echo "run_shuffled: $name FAILED (exit $status), $order, in $((SECONDS - start)) s; its log, $log, ends:"
    grep -E '^\[  FAILED  \]' "$log" | sort -u || true
    tail -n 40 "$log"
  fi
done <"$list"
echo "run_shuffled: $passed programs passed, $failed failed"
[ "$failed" -eq 0 ]
