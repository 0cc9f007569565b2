#!/usr/bin/env bash
# Builds into build/x64 and, as asked, build/i386, build/check, build/tsan.
#   scripts/build.sh programs   only vxn64 and vxr64 (the tests stay off in a
#                               new build/x64, which then needs no test packages)
#   scripts/build.sh            everything of build/x64
#   scripts/build.sh all        everything of build/x64 and build/i386
#   scripts/build.sh check      the x86-64 unit tests with assertions and the
#                               address and undefined-behaviour sanitizers
#   scripts/build.sh tsan       the same with the thread sanitizer
# Extra CMake options (such as -DVX_WERROR=ON) come from VX_CMAKE_OPTIONS.
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a extra <<< "${VX_CMAKE_OPTIONS:-}"

configure() {  # build dir, options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" "$@" >/dev/null
}

case "${1:-}" in
  programs)
    if [ -f build/x64/CMakeCache.txt ]; then configure build/x64; else configure build/x64 -DVX_TESTS=OFF; fi
    cmake --build build/x64 --target vxn vxr
    ;;
  ""|all)
    configure build/x64 -DVX_TESTS=ON
    cmake --build build/x64
    if [ "${1:-}" = all ]; then
      configure build/i386 -DVX_TESTS=ON -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake
      cmake --build build/i386
    fi
    ;;
  check|tsan)
    # The unit tests of arith/, calc/ and platform/ with assertions and
    # sanitizers: address and undefined behaviour (check), or thread (tsan).
    sanitizers=address,undefined
    [ "$1" = check ] || sanitizers=thread
    configure "build/$1" -DVX_TESTS=ON -DVX_ASSERTS=ON "-DVX_SANITIZE=$sanitizers"
    cmake --build "build/$1" --target vx_test_arith vx_test_calc vx_test_platform
    ;;
  *) echo "usage: scripts/build.sh [programs|all|check|tsan]" >&2; exit 2 ;;
esac
