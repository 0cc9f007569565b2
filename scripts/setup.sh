#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose; does
# nothing when all are there.
#   scripts/setup.sh          building and running the x86-64 programs (run.sh)
#   scripts/setup.sh test     also both test builds (test.sh)
#   scripts/setup.sh bench    also the benchmarks and their peers (bench/)
set -euo pipefail

run_packages=(cmake ninja-build g++)
test_packages=(g++-multilib qemu-user python3 libgtest-dev libgmp-dev libmpfr-dev
  libgmp-dev:i386 libmpfr-dev:i386 pi time strace xfsprogs)
bench_packages=(python3 libgtest-dev libbenchmark-dev libgmp-dev libmpfr-dev pi time)

packages=("${run_packages[@]}")
case "${1:-run}" in
  run) ;;
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${bench_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test|bench]" >&2; exit 2 ;;
esac

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
