#!/usr/bin/env bash
# Configures (once) and builds incrementally.
#   scripts/build.sh            -> build/        (everything)
#   scripts/build.sh --sanitize -> build-asan/   (core only, AddressSanitizer + UBSan)
#   scripts/build.sh --tsan     -> build-tsan/   (ThreadSanitizer: the tests labelled "tsan" and
#                                                 what they need)
set -euo pipefail
cd "$(dirname "$0")/.."
# Relative paths in ccache's keys, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR="$PWD"

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
targets=()
if [[ "${1:-}" == "--sanitize" ]]; then
    dir=build-asan
    args=(-DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON -DORVEX_GUI=OFF)
elif [[ "${1:-}" == "--tsan" ]]; then
    dir=build-tsan
    # No Qt: Qt, like glibc and libstdc++, is not instrumented, and the dialog tests drew reports
    # of what their uninstrumented locks and counters order (tzset, exception_ptr's count).
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_TSAN=ON -DORVEX_BENCH=OFF -DORVEX_GUI=OFF)
    targets=(--target test_http test_job test_manager test_manager_video)
fi
if [[ "${CI:-}" == "true" ]]; then
    args+=(-DORVEX_WERROR=ON)
fi
if [[ "$dir" == build ]] && command -v dpkg-buildflags >/dev/null; then
    # The package is made from this tree (scripts/package.sh): Debian's flags (-O2, hardening),
    # without the source path so that ccache serves a clone in any folder. The packager strips
    # the debugging information.
    export DEB_BUILD_MAINT_OPTIONS="hardening=+bindnow reproducible=-fixfilepath,-fixdebugpath"
    args+=("-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
           "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$dir" "${generator[@]}" "${args[@]}" >/dev/null
else
    cmake -S . -B "$dir" "${args[@]}" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
