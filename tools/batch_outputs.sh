#!/usr/bin/env bash
# Writes the batch outputs of one build of kestrum on the DHS model recodes, one folder a run,
# so that two builds can be compared file by file: a change of layout or speed must leave every
# number and every word of every file as it was.
#
#   tools/batch_outputs.sh PROGRAM FOLDER        write the runs of PROGRAM into FOLDER
#   tools/batch_outputs.sh --compare OLD NEW     compare two such folders
#
# The comparison unpacks workbooks part by part and leaves out what differs from run to run by
# nature: the dates and times a file is stamped with, the folders the files were written in, and
# the log's lines on the time and memory of the run.
# It prints the differing files with the first differing lines and exits 1 when any differ.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
model="$here/../shared/data/external/dhs-model"

normalise() {
    # A file's text with the stamps of its run left out.
    sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z?/<when>/g' \
        -e 's#[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}(:[0-9]{2})?#<when>#g' \
        -e 's#D:[0-9]{14}[^)]*#<when>#g' \
        -e '/^--> (Finished|Read) in /d' -e '/ MB of memory used/d' \
        -e "s#$1#<folder>#g"
}

textOf() {
    # The comparable text of one output: an XLSX workbook's parts in name order, a PDF with its
    # streams unpacked, an XLS workbook's bytes in hexadecimal, anything else as it is.
    local file="$1" folder="$2"
    case "${file,,}" in
        *.xlsx)
            python3 -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for n in sorted(z.namelist()):
    print("== " + n)
    print(z.read(n).decode("utf-8", "replace").replace("><", ">\n<"))' "$file" ;;
        *.pdf)
            # The page streams unpacked, and the rest of the file as it is.
            python3 -c 'import re, sys, zlib
data = open(sys.argv[1], "rb").read()
def unpack(m):
    try:
        return b"stream\n" + zlib.decompress(m.group(1)) + b"\nendstream"
    except zlib.error:
        return m.group(0)
sys.stdout.buffer.write(re.sub(rb"stream\r?\n(.*?)endstream", unpack, data, flags=re.S))' "$file" ;;
        *.xls) od -An -v -tx1 -w16 "$file" ;;
        *) cat "$file" ;;
    esac | normalise "$folder"
}

if [[ "${1:-}" == "--compare" ]]; then
    old="$(cd "$2" && pwd)" new="$(cd "$3" && pwd)" differ=0
    while IFS= read -r rel; do
        if [[ ! -e "$new/$rel" ]]; then
            echo "only in $old: $rel"
            differ=1
            continue
        fi
        if ! diff -q <(textOf "$old/$rel" "$old") \
                     <(textOf "$new/$rel" "$new") >/dev/null; then
            echo "differs: $rel"
            diff <(textOf "$old/$rel" "$old") \
                 <(textOf "$new/$rel" "$new") | head -8 || true
            differ=1
        fi
    done < <(cd "$old" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    while IFS= read -r rel; do
        [[ -e "$old/$rel" ]] || { echo "only in $new: $rel"; differ=1; }
    done < <(cd "$new" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    [[ $differ == 0 ]] && echo "every output is the same"
    exit $differ
fi

program="$(realpath "$1")"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
settings="$(mktemp -d)"
trap 'rm -rf "$settings"' EXIT

# The women's recode holds totals: children ever born (v201) and sons and daughters dead (v206,
# v207), summed here into one column of dead children for the totals-in-boys mode.
women="$out/women_totals.csv"
awk -F, 'NR == 1 { print $0 ",dead_total"; next } { print $0 "," ($24 + $25) }' "$model/zzir62fl_sbh.csv" > "$women"

births=(--Savfile:"$model/zzbr62fl_core.csv" --Analysis:FBH --Weight:v005 --Stratum:v022 --Cluster:v021
        --DateInt:v008 --DateBirth:b3 --ChildAlive:b5_code --AgeDeath:b7 --SurveyCountry:Zedland --SurveyYear:2015)
run() {
    # run NAME OUTFILE OPTIONS...: one batch run into its own folder, with its log.
    local name="$1" file="$2"
    shift 2
    mkdir -p "$out/$name"
    local status=0
    XDG_CONFIG_HOME="$settings" HOME="$settings" "$program" --Outfile:"$out/$name/$file" "$@" \
        > "$out/$name/log.txt" 2>&1 || status=$?
    echo "exit $status" >> "$out/$name/log.txt"
    echo "$name: exit $status"
}
run before_sex_str model.xlsx "${births[@]}" --Period:5 --Time:BEF --Variance:STR --Factor:b4_code --PrintTypes:204
run calendar_dhs model.csv "${births[@]}" --Period:5 --Time:CY --PrintTypes:76
run ratio_residence model.xls "${births[@]}" --Period:5 --Time:BEF --Factor:v025_code --FactorType:RATIO --PrintTypes:76
run inequity_wealth model.pdf "${births[@]}" --Period:5 --Time:BEF --Factor:v190_code --FactorType:INEQUITY --PrintTypes:76
run log_scale model.xlsx "${births[@]}" --Period:5 --Time:BEF --Variance:STR --LogTransform:LOG --PrintTypes:76
run logit_calendar model.xlsx "${births[@]}" --Period:3 --Time:CY --LogTransform:LOGIT --PrintTypes:204
run optimal_residence model.xlsx "${births[@]}" --Period:5 --Time:BEF --Factor:v025_code --Optimal:YES --PrintTypes:76
run women_totals model.xlsx --Savfile:"$women" --Analysis:AOW --Weight:v005 --Cluster:v021 --Stratum:v022 \
    --DateInt:v008 --AgeWoman:v013_code --LiveBoys:v201 --DeadBoys:dead_total --SurveyCountry:Kenya \
    --SurveyYear:2015 --PrintTypes:76
run women_totals_csv model.csv --Savfile:"$women" --Analysis:AOW --Weight:v005 --Cluster:v021 \
    --DateInt:v008 --AgeWoman:v013_code --LiveBoys:v201 --DeadBoys:dead_total --Variance:STR --Stratum:v022 \
    --SurveyCountry:Kenya --SurveyYear:2015 --PrintTypes:76
rm -f "$women"
