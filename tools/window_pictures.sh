#!/usr/bin/env bash
# Pictures of the main window after a direct run on the DHS model births recode and after an
# indirect run on the model women's recode, of the "Define data" dialog on the births recode and
# of the four settings tabs, as PNG, into a folder (default build/window_pictures). The window is
# shown on a virtual X display (Xvfb) with a settings folder of its own, so the user's stored
# settings are neither read nor changed. Needs Debian's xvfb and xauth packages.
#   tools/window_pictures.sh [folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${KESTRUM_BUILD_DIR:-build}"
out="$(realpath -m "${1:-$build/window_pictures}")"
data="$PWD/../shared/data/external/dhs-model"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: apt-get install xvfb xauth" >&2; exit 1; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kestrum_window_pictures
mkdir -p "$out"
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$build/tools/kestrum_window_pictures" "$out" "$data/zzbr62fl_core.csv" "$data/zzir62fl_sbh.csv"
echo
echo "Pictures written to $out"
