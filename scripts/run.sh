#!/usr/bin/env bash
# Sets up, builds and starts Skeinly. Arguments are passed to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target skeinly
exec "${SKEINLY_BUILD_DIR:-$root/build}/src/app/skeinly" "$@"
