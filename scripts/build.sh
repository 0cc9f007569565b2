#!/usr/bin/env bash
# Builds the x86-64 programs into build/x64 and, with "all", the 32-bit
# programs into build/i386 too.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/x64 -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/x64
if [ "${1:-}" = all ]; then
  cmake -S . -B build/i386 -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake >/dev/null
  cmake --build build/i386
fi
