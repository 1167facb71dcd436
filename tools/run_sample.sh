#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Kestrum and runs a batch analysis of the bundled sample
# survey (examples/sample_survey.csv) with the program kestrum: five-year periods before the
# survey with stratified standard errors, written as the database-layout, raw and documentation
# sheets of one workbook, whose path is printed at the end. No display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
mkdir -p build/sample
out="$PWD/build/sample/sample_survey_results.xlsx"
build/src/app/kestrum --Savfile:"$PWD/examples/sample_survey.csv" --Outfile:"$out" --Analysis:FBH \
  --Weight:v005 --Stratum:v022 --Cluster:v021 --DateInt:v008 --DateBirth:b3 --ChildAlive:b5 --AgeDeath:b7 \
  --Period:5 --Time:BEF --Variance:STR --PrintTypes:76
echo
echo "Workbook written: $out"
