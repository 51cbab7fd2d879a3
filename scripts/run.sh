#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool on the simulated device.
# Extra arguments go to the tool (e.g. --sim-devices 3 --trace /tmp/bus.log).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
build="${ZV_BUILD_DIR:-$here/build}"
exec "$build/app/zv3840-eval" --adapter sim "$@"
