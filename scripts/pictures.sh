#!/usr/bin/env bash
# Takes the README's pictures again from the real window and dialogs, under a virtual X server:
#   scripts/pictures.sh [OUTPUT_FOLDER]   (default: docs/)
# Builds the three picture programs and the assets (the logo, the icon) in build/ first. Each
# picture is written as NAME-THEME-LANGUAGE.png for dark/ar, light/en and dark/fr.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs}"
mkdir -p "$out"

cmake --build "$root/build" --target orvex_assets render_window render_details render_dialogs -j2
export ORVEXDM_RESOURCES="$root/build/src/app"
screen=(-a -s "-screen 0 1280x800x24")
xvfb-run "${screen[@]}" "$root/build/tests/ui/main_window/render_window" "$out"
xvfb-run "${screen[@]}" "$root/build/tests/ui/details_panel/render_details" "$out"
xvfb-run "${screen[@]}" "$root/build/tests/ui/dialogs/render_dialogs" "$out"
