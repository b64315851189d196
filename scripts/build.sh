#!/usr/bin/env bash
# Configures (once) and builds incrementally.
#   scripts/build.sh            -> build/        (everything)
#   scripts/build.sh --sanitize -> build-asan/   (core only, AddressSanitizer + UBSan)
set -euo pipefail
cd "$(dirname "$0")/.."
# Relative paths in ccache's keys, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR="$PWD"

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ "${1:-}" == "--sanitize" ]]; then
    dir=build-asan
    args=(-DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON -DORVEX_GUI=OFF)
fi
if [[ "${CI:-}" == "true" ]]; then
    args+=(-DORVEX_WERROR=ON)
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$dir" "${generator[@]}" "${args[@]}" >/dev/null
else
    cmake -S . -B "$dir" "${args[@]}" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)"
