#!/usr/bin/env bash
# Checks the naming rule and the braces with clang-tidy over every translation unit of a configured
# build, in parallel, with a result cache outside the tree; fails on any finding.
#   scripts/tidy.sh [-p BUILD_DIR] [-j JOBS] [PATH...]   check (all files, or those under PATH)
#   scripts/tidy.sh --fix [...]                          apply clang-tidy's fix-its
# The build must be configured and built (the tests' .moc files are generated), as scripts/test.sh
# leaves it.
set -euo pipefail
exec python3 "$(dirname "$0")/tidy.py" "$@"
