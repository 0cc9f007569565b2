#!/usr/bin/env bash
# Sets up, builds both builds and runs every test of both.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh all
status=0
for b in x64 i386; do
  echo "== tests of build/$b"
  (cd build/$b && ctest --output-on-failure -j "$(nproc)") || status=1
done
exit $status
