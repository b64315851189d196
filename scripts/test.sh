#!/usr/bin/env bash
# Sets everything up, builds, and runs all tests; ends with CTest's summary line.
#   scripts/test.sh              all tests
#   scripts/test.sh --sanitize   the core tests in the AddressSanitizer + UBSan build
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh "$@"

dir=build
[[ "${1:-}" == "--sanitize" ]] && dir=build-asan
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300
