#!/usr/bin/env bash
# Sets up, builds and runs the calculator with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh >/dev/null
[ $# -gt 0 ] || set -- 1mi
exec build/x64/bin/vxn64 "$@"
