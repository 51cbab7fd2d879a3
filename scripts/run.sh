#!/usr/bin/env bash
# Installs what the tool needs, builds the tool alone (no tests, no benchmark), and starts it on
# the simulated device. Extra arguments go to the tool (e.g. --sim-devices 3 --trace /tmp/bus.log).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/deps.sh" --tool
"$here/scripts/build.sh" -DZV_BUILD_TESTS=OFF
build="${ZV_BUILD_DIR:-$here/build}"
exec "$build/app/zv3840-eval" --adapter sim "$@"
