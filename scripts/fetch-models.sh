#!/usr/bin/env bash
# Installs the person-segmentation model the camera effects use: MediaPipe's selfie
# segmentation (Apache-2.0), taken from the npm package @mediapipe/selfie_segmentation.
# Installs into ${SKEINLY_MODEL_DIR:-${XDG_DATA_HOME:-~/.local/share}/skeinly/models}, where the
# program looks for it. Idempotent: prints nothing when the model is already there. Without the
# model the program still runs; background treatments then do nothing.
set -euo pipefail
dest=${SKEINLY_MODEL_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/skeinly/models}
models=(selfie_segmentation_landscape.tflite selfie_segmentation.tflite)
have=1
for m in "${models[@]}"; do [[ -s "$dest/$m" ]] || have=0; done
[[ $have -eq 1 ]] && exit 0
command -v npm >/dev/null || { echo "fetch-models: npm is missing (see scripts/packages.txt)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Fetching the person-segmentation model into $dest"
(cd "$work" && npm pack --silent @mediapipe/selfie_segmentation@0.1.1675465747 >/dev/null)
tar -xzf "$work"/mediapipe-selfie_segmentation-*.tgz -C "$work"
# The pinned package's files, checked before they are installed.
sha256sum --quiet -c - <<SUMS
8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27  $work/package/selfie_segmentation.tflite
4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894  $work/package/selfie_segmentation_landscape.tflite
SUMS
mkdir -p "$dest"
for m in "${models[@]}"; do
  install -m 644 "$work/package/$m" "$dest/$m.tmp"
  mv -f "$dest/$m.tmp" "$dest/$m"
done
install -m 644 "$work/package/README.md" "$dest/selfie_segmentation.README.md" 2>/dev/null || true
