#!/usr/bin/env bash
# Takes the README's pictures again from the real window and dialogs, under a virtual X server:
#   scripts/pictures.sh [OUTPUT_FOLDER]   (default: docs/)
# Builds the picture programs (left out of the default build) and the assets (the logo, the icon)
# in build/ first. Each picture is written as NAME-THEME-LANGUAGE.png for dark/ar, light/en and
# dark/fr.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"

out=${1:-docs}
mkdir -p "$out"
out=$(cd "$out" && pwd)

bash scripts/build.sh
cmake -S . -B build -DORVEX_PICTURES=ON >/dev/null
# The default build goes on without them.
trap 'cmake -S . -B build -DORVEX_PICTURES=OFF >/dev/null' EXIT
cmake --build build --parallel "$(nproc)" \
    --target orvex_assets render_window render_dialogs render_details render_table
export ORVEXDM_RESOURCES="$PWD/build/src/app"
for program in main_window/render_window dialogs/render_dialogs details_panel/render_details \
               downloads_table/render_table; do
    xvfb-run -a -s "-screen 0 1280x800x24" "build/tests/ui/$program" "$out"
done
