#!/usr/bin/env bash
# Builds the Debian package from a build tree made by scripts/build.sh (Debian's hardening flags
# there; the packager strips the programs), and the browser extension as a .zip (Chromium family)
# and an unsigned .xpi (Firefox) beside it; prints their paths, the .deb's last.
#   scripts/package.sh [BUILD_DIR]    BUILD_DIR: build/ by default, brought up to date first
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build}
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if [[ -z "${1:-}" ]]; then
    build=(bash scripts/build.sh)
else
    build=(cmake --build "$dir" --parallel "$(nproc)")
fi
if ! { "${build[@]}" &&
       rm -f "$dir"/orvexdm_*.deb &&
       # fakeroot: the archive's files belong to root whoever builds it.
       (cd "$dir" && fakeroot cpack -G DEB); } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    exit 1
fi
python3 scripts/pack_extension.py extension "$dir"
dir=$(cd "$dir" && pwd)
ls "$dir"/orvexdm_*.deb
