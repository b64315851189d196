#!/usr/bin/env bash
# Takes the README's pictures from the real window and dialogs: builds the picture programs (left
# out of the default build) in build/ and runs each under xvfb-run into OUTPUT_FOLDER.
#   scripts/pictures.sh OUTPUT_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"

out=${1:?usage: scripts/pictures.sh OUTPUT_FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)

bash scripts/build.sh
cmake -S . -B build -DORVEX_PICTURES=ON >/dev/null
# The default build goes on without them.
trap 'cmake -S . -B build -DORVEX_PICTURES=OFF >/dev/null' EXIT
cmake --build build --parallel "$(nproc)" \
    --target render_window render_dialogs render_details render_table
export ORVEXDM_RESOURCES="$PWD/build/src/app"
for program in main_window/render_window dialogs/render_dialogs details_panel/render_details \
               downloads_table/render_table; do
    xvfb-run -a -s "-screen 0 1280x800x24" "build/tests/ui/$program" "$out"
done
