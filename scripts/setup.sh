#!/usr/bin/env bash
# Installs the Debian packages Skeinly needs. Idempotent: prints nothing when all are present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# A line is a package name, optionally followed by "if-missing COMMAND": such a package is only
# wanted when that command is not already on the PATH (e.g. npm from another Node.js install).
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")
missing=()
for line in "${wanted[@]}"; do
  read -r p kw cmd <<<"$line"
  if [[ "${kw:-}" == if-missing && -n "${cmd:-}" ]] && command -v "$cmd" >/dev/null; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing ${#missing[@]} package(s): ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The camera effects' segmentation model (quiet when present).
"$here/fetch-models.sh"
