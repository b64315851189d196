#!/usr/bin/env bash
# Sets everything up, builds, and runs all tests; ends with CTest's summary line.
#   scripts/test.sh              all tests
#   scripts/test.sh --sanitize   the core tests in the AddressSanitizer + UBSan build, but those
#                                of the real yt-dlp and FFmpeg (label "media")
#   scripts/test.sh --tsan       the tests labelled "tsan" (HTTP client, job, manager and its
#                                engine thread, video runs) in the ThreadSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh "$@"

dir=build
select=()
case "${1:-}" in
    --sanitize) dir=build-asan; select=(-LE media) ;;
    --tsan) dir=build-tsan; select=(-L tsan) ;;
esac
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" "${select[@]}" --output-on-failure --parallel "$(nproc)" --timeout 300
