#!/usr/bin/env bash
# Sets up, builds and runs every test. Arguments are passed to ctest (e.g. -L project).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SKEINLY_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
# The rooms of the program depend one way (docs/ARCHITECTURE.md).
"$root/scripts/check_includes.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cd "$build"
exec ctest --output-on-failure --timeout 3000 -j "$(nproc)" "$@"
