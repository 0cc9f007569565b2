#!/usr/bin/env bash
# Sets up, builds and runs the calculator with the given arguments. The
# calculator runs in the caller's directory, so that a relative destination
# lands where the user is.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
[ -d "$root/build/x64" ] || echo "Building vxn64 and vxr64 (a few minutes the first time)" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$root/scripts/build.sh" programs >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (the compiler's output is above)" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
[ $# -gt 0 ] || set -- 1mi
exec "$root/build/x64/bin/vxn64" "$@"
