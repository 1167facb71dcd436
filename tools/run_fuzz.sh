#!/usr/bin/env bash
# Builds the libFuzzer targets of the four readers with clang into build-fuzz/ (only the targets
# and the libraries they link) and runs each for FUZZ_SECONDS (30 by default) on its seeds.
# A crash, a timeout, running out of memory or any sanitizer report fails the run. The corpus
# grows in a temporary folder that is removed afterwards; an input that failed is kept in
# build-fuzz/artifacts/ and the log of each target in build-fuzz/fuzz_<target>.log.
# Parallelism of the build follows JOBS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-3}"
seconds="${FUZZ_SECONDS:-30}"
targets=(fuzz_csv fuzz_xlsx fuzz_xls fuzz_sav)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DKESTRUM_BUILD_FUZZ=ON -DKESTRUM_BUILD_TESTS=OFF -DKESTRUM_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"

# freexl's overreads on damaged workbooks happen in the child that reads an XLS file, which
# dies of them by design (src/input/ExcelReader.cpp); tools/asan.supp says why each is listed.
export ASAN_OPTIONS="suppressions=$PWD/tools/asan.supp:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
corpora="$(mktemp -d "${TMPDIR:-/tmp}/kestrum-fuzz.XXXXXX")"
trap 'rm -rf "$corpora"' EXIT
rm -rf build-fuzz/artifacts && mkdir -p build-fuzz/artifacts
failed=()
for target in "${targets[@]}"; do
  case "$target" in
    fuzz_csv) seeds=tests/fixtures ;;
    *) seeds="tests/fuzz/${target#fuzz_}_seeds" ;;
  esac
  mkdir "$corpora/$target"
  log="build-fuzz/$target.log"
  status=0
  # -timeout: one input that takes longer is a hang (a damaged XLS may take freexl 20 s).
  "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=120 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$target-" "$corpora/$target" "$seeds" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  # A report from a child process does not end the fuzzer, so the log is read as well.
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$log"; then
    echo "$target: FAILED (exit $status, ${runs:-?} runs); the end of $log:"
    tail -n 60 "$log"
    failed+=("$target")
  else
    echo "$target: ${runs:-?} runs in ${seconds} s, no report"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}; inputs kept in build-fuzz/artifacts/:"
  ls -l build-fuzz/artifacts/
  exit 1
fi
