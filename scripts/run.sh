#!/usr/bin/env bash
# Sets everything up, builds, and starts the GUI program:
#   scripts/run.sh [LINK] [--tray]
# With a link, the Add-download dialog opens for it (in the running instance, if there is one).
# Without a desktop the program says so; build/src/cli/orvexdm-get downloads headless.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/setup.sh"
log="$(mktemp)"
if ! bash "$root/scripts/build.sh" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    exit 1
fi
rm -f "$log"
exec "$root/build/src/app/OrvexDownloadManager" "$@"
