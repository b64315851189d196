#!/usr/bin/env bash
# Installs every Debian package the project needs (idempotent: quiet when all are present).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev libqt6svg6 libgl-dev
  libcurl4-openssl-dev libasio-dev libboost-dev libsqlite3-dev sqlite3 nlohmann-json3-dev
  libssl-dev libsodium-dev libspdlog-dev libcli11-dev libgtest-dev libgmock-dev
  yt-dlp ffmpeg python3
  nginx libnginx-mod-stream aria2 axel curl time
  xvfb xauth fonts-noto-core fonts-dejavu-core
  dbus-daemon openssl
  qt6-wayland weston libxcb1-dev
  chromium chromium-driver python3-selenium firefox-esr python3-websocket
  clang libclang-rt-14-dev clang-format clang-tidy clang-tools
  librsvg2-bin desktop-file-utils appstream dpkg-dev fakeroot lintian
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node and npm for the remote-control client tests: Debian's packages, unless a node is there
# already (a node from elsewhere brings its own npm, which Debian's npm package would conflict with).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: installing nodejs npm"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
# npm's "aria2" client, at the version the lock file names, into tests/rpc/node_modules.
rpc_tests="$(dirname "$0")/../tests/rpc"
stamp="$rpc_tests/node_modules/.installed-from-lock"
if ! cmp -s "$rpc_tests/package-lock.json" "$stamp" 2>/dev/null; then
  echo "setup: installing the JSON-RPC test client (npm ci in tests/rpc)"
  npm ci --prefix "$rpc_tests" --no-audit --no-fund --silent
  cp "$rpc_tests/package-lock.json" "$stamp"
fi
