#!/usr/bin/env bash
# Sets everything up, builds, and runs the command-line downloader:
#   scripts/run.sh URL [orvexdm-get options]      e.g. scripts/run.sh -x 16 -o file.iso https://...
# Without arguments it prints the downloader's help.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/setup.sh"
log="$(mktemp)"
if ! bash "$root/scripts/build.sh" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    exit 1
fi
rm -f "$log"
get="$root/build/src/cli/orvexdm-get"
if [[ $# -eq 0 ]]; then
    exec "$get" --help
fi
exec "$get" "$@"
