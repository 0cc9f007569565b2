#!/usr/bin/env bash
# Sets up, builds both builds and runs every test of both. Then the x86-64
# unit tests of arith/, calc/ and platform/ once more: with assertions and
# the address and undefined-behaviour sanitizers (all but the heaviest
# cases), and with the thread sanitizer (the cases that run threads).
# Warnings are errors in every build; a sanitizer's first report fails the
# test it comes from.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test
export VX_CMAKE_OPTIONS="-DVX_WERROR=ON"

UNIT='^unit_(arith|calc|platform)'
# Oracle runs over digit ranges, million-digit runs and repeated program
# runs take minutes under the sanitizers and find nothing the rest misses.
CHECK_FILTER='-*Mpfr*:*Million*:*Swapping*:MulBlocks.AllNines*:PiProgram.Switches*:ConstantsProgram.Switches*:AgmRootProgram.Switches*:LogProgram.OneThread*'
THREAD_FILTER='FftDriver.*Thread*:FftDriver.Worker*:MulMerge.Halves*:MulBlocks.Worker*:*MulBlocksThreshold.Worker*:MulCache.Threads*'
THREAD_FILTER+=':MulBlocks.KernelSetsAndThreadsAgree:SeriesRun.SideBySide*:ThreadPool.*:Threads.*'

# The last line says what ran and how it ended, whatever came before it:
# a thousand lines of four test runs hide a failure in their middle.
passed=()
failed=()
stage="setting up"
trap 'echo "test.sh: stopped while $stage${passed:+ (passed: ${passed[*]})}"' EXIT

run_tests() {  # stage name, build dir, ctest arguments...
  local name=$1 dir=$2
  shift 2
  echo "== tests of $dir"
  if (cd "$dir" && ctest --output-on-failure -j "$(nproc)" "$@"); then
    passed+=("$name")
  else
    failed+=("$name")
  fi
}

stage="building build/x64 and build/i386"
scripts/build.sh all
stage="testing"
run_tests x86-64 build/x64
run_tests i386 build/i386

# The fatal-report tests fault on purpose: the address sanitizer leaves
# those signals to the program's own handler.
stage="building build/check"
scripts/build.sh check
stage="testing"
GTEST_FILTER=$CHECK_FILTER \
  ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0 \
  UBSAN_OPTIONS=print_stacktrace=1 run_tests sanitizers build/check -R "$UNIT"

stage="building build/tsan"
scripts/build.sh tsan
stage="testing"
GTEST_FILTER=$THREAD_FILTER TSAN_OPTIONS=halt_on_error=1 run_tests thread-sanitizer build/tsan -R "$UNIT"
trap - EXIT
if [ ${#failed[@]} -eq 0 ]; then
  echo "test.sh: all passed: ${passed[*]}"
  exit 0
fi
echo "test.sh: FAILED: ${failed[*]}${passed:+ (passed: ${passed[*]})}"
exit 1
