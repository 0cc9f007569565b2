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
THREAD_FILTER='FftDriver.*Thread*:FftDriver.Worker*:MulMerge.Halves*:MulBlocks.Worker*:*MulBlocksThreshold.Worker*'
THREAD_FILTER+=':MulBlocks.KernelSetsAndThreadsAgree:SeriesRun.SideBySide*:ThreadPool.*:Threads.*'

status=0
run_tests() {  # build dir, ctest arguments...
  local dir=$1
  shift
  echo "== tests of $dir"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
}

scripts/build.sh all
run_tests build/x64
run_tests build/i386

# The fatal-report tests fault on purpose: the address sanitizer leaves
# those signals to the program's own handler.
scripts/build.sh check
GTEST_FILTER=$CHECK_FILTER \
  ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0 \
  UBSAN_OPTIONS=print_stacktrace=1 run_tests build/check -R "$UNIT"

scripts/build.sh tsan
GTEST_FILTER=$THREAD_FILTER TSAN_OPTIONS=halt_on_error=1 run_tests build/tsan -R "$UNIT"
exit $status
