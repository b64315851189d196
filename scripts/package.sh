#!/usr/bin/env bash
# Builds the Debian package of the program alone (no tests, no benchmarks) in build-package/, with
# Debian's hardening flags, and the browser extension as a .zip (Chromium family) and an unsigned
# .xpi (Firefox) beside it; prints their paths, the .deb's last.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"

dir=build-package
# Debian's flags (-O2, hardening) without -g and without the source path: the package's
# binaries are stripped, and ccache then serves a clone in any folder.
export DEB_BUILD_MAINT_OPTIONS="hardening=+bindnow reproducible=-fixfilepath,-fixdebugpath"
export DEB_CXXFLAGS_MAINT_STRIP=-g
args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG
      -DORVEX_TESTS=OFF -DORVEX_BENCH=OFF
      "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
      "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
if [[ "${CI:-}" == "true" ]]; then
    args+=(-DORVEX_WERROR=ON)
fi
generator=()
command -v ninja >/dev/null && [[ ! -f "$dir/CMakeCache.txt" ]] && generator=(-G Ninja)
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$dir" "${generator[@]}" "${args[@]}" &&
       cmake --build "$dir" --parallel "$(nproc)" &&
       rm -f "$dir"/orvexdm_*.deb &&
       # fakeroot: the archive's files belong to root whoever builds it.
       (cd "$dir" && fakeroot cpack -G DEB); } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    exit 1
fi
python3 scripts/pack_extension.py extension "$dir"
ls "$PWD/$dir"/orvexdm_*.deb
