#!/usr/bin/env bash
# Installs what building and testing need; does nothing when all is there.
set -euo pipefail

packages=(cmake ninja-build g++ g++-multilib qemu-user python3 libgtest-dev
  libbenchmark-dev libgmp-dev libmpfr-dev libgmp-dev:i386 libmpfr-dev:i386
  pi time strace)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
