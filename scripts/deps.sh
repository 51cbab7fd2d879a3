#!/usr/bin/env bash
# Installs the Debian packages that are missing: with --tool only what the tool needs, with
# --package also what builds its Debian package, otherwise also the test toolchain (GoogleTest,
# Google Benchmark, clang for the fuzzers) and the tools the tests check the files with (the JSON
# Schema validator for the command line's records among them).
set -euo pipefail

# The build renders the icon (rsvg-convert) and writes manual pages (help2man).
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev libssl-dev
    librsvg2-bin help2man
)
if [ "${1:-}" != "--tool" ]; then
    # cpack -G DEB computes the dependencies with dpkg-shlibdeps.
    packages+=(dpkg-dev)
fi
if [ "${1:-}" != "--tool" ] && [ "${1:-}" != "--package" ]; then
    packages+=(libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-dev
        sigrok-cli desktop-file-utils appstream man-db groff-base bash-completion
        python3-jsonschema)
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
