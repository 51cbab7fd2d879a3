#!/usr/bin/env bash
# Builds the Debian package into build/ (zv3840_VERSION_ARCH.deb): the tool alone, installed
# under /usr, its dependencies computed. Install it with "sudo apt install ./build/zv3840_*.deb".
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/deps.sh" --package
"$here/scripts/build.sh" -DZV_BUILD_TESTS=OFF
build="${ZV_BUILD_DIR:-$here/build}"
cd "$build"
cpack -G DEB -B "$build"
