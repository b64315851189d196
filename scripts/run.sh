#!/usr/bin/env bash
# Sets everything up, builds, and runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
echo "Built:"
find build -maxdepth 3 -type f -executable \( -name 'orvexdm-*' -o -name 'OrvexDownloadManager' \) | sort
