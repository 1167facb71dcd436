#!/usr/bin/env bash
# Draws every data-quality chart of the chart window from a batch run of the DHS model births
# recode (the run of the README) and saves each as PNG and PDF, with a picture of the whole
# window beside it, into a folder (default build/chart_pictures). The model recode has no ages
# at death in days, so the day and early neonatal charts are drawn from a generated survey with
# day data as well (names starting "days_"). No display is needed.
#   tools/chart_pictures.sh [folder] [survey country]
# The model survey's country is Zedland by default, which has no comparison rows; a second
# argument (for example Kenya, or Sweden for a country with Human Mortality Database rows) runs
# both surveys with --SurveyCountry set to it instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${KESTRUM_BUILD_DIR:-build}"
out="$(realpath -m "${1:-$build/chart_pictures}")"
country="${2:-Zedland}"
data="$PWD/../shared/data/external/dhs-model/zzbr62fl_core.csv"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kestrum_chart_pictures make_survey
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/tools/kestrum_chart_pictures" "$out" \
  --Savfile:"$data" --Outfile:"$out/model_births.xlsx" --Analysis:FBH --Weight:v005 --Stratum:v022 \
  --Cluster:v021 --DateInt:v008 --DateBirth:b3 --ChildAlive:b5_code --AgeDeath:b7 --Period:5 --Time:BEF \
  --Variance:STR --Factor:b4_code --SurveyCountry:"$country" --SurveyYear:2015 --PrintTypes:76
"$build/tools/make_survey" --seed 2015 --clusters 120 --strata 12 --births-per-cluster 60 --day-data \
  --out "$out/day_survey.csv"
QT_QPA_PLATFORM=offscreen "$build/tools/kestrum_chart_pictures" "$out" --prefix days_ \
  --Savfile:"$out/day_survey.csv" --Outfile:"$out/day_survey.xlsx" --Analysis:FBH --Weight:v005 \
  --Stratum:v022 --Cluster:v021 --DateInt:v008 --DateBirth:b3 --ChildAlive:b5 --AgeDeath:b7 --Period:5 \
  --Time:BEF --Variance:STR --Factor:b4 --SurveyCountry:"$country" --SurveyYear:2015 --PrintTypes:76
echo
echo "Charts written to $out"
