#!/usr/bin/env bash
# Installs the Debian packages that are missing: with --tool only what the tool needs, otherwise
# also the test toolchain (GoogleTest, Google Benchmark, clang for the fuzzers).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
)
if [ "${1:-}" != "--tool" ]; then
    packages+=(libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-dev
        sigrok-cli)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
