#!/usr/bin/env bash
# Makes the stock book media that ship with Skeinly: short, quiet clips the intro, the outro and
# the title card's background play when a project uses the stock media ("./assets/media/…").
# Usage: make_book_media.sh <resource folder>. Writes intro.mp4, outro.mp4 and title-bg.mp4 there.
set -euo pipefail
out=${1:?usage: make_book_media.sh <resource folder>}
mkdir -p "$out"
if ! command -v ffmpeg >/dev/null; then
  echo "make_book_media.sh: ffmpeg not found; books will play without stock media" >&2
  exit 0
fi

# clip <file> <seconds> <gradient colours...>: a slowly turning colour gradient, 1280x720 at 30 fps,
# H.264 with a silent stereo AAC track.
clip() {
  local file=$1 secs=$2
  shift 2
  local colours="" i=0
  for c in "$@"; do colours+=":c$i=$c"; i=$((i + 1)); done
  local tmp="$out/.$file.part.mp4"
  ffmpeg -nostdin -y -v error \
    -f lavfi -i "gradients=s=1280x720:r=30:d=$secs:speed=0.015:seed=7:n=$#$colours" \
    -f lavfi -i "anullsrc=r=48000:cl=stereo" \
    -shortest -t "$secs" -c:v libx264 -preset veryfast -crf 28 -pix_fmt yuv420p -g 30 \
    -c:a aac -b:a 64k -movflags +faststart "$tmp"
  mv -f "$tmp" "$out/$file"
}

clip intro.mp4 4 0x140c2e 0x8652ff 0x0b0b0d
clip outro.mp4 5 0x0b0b0d 0x3b1f7a 0x8652ff
clip title-bg.mp4 8 0x0b0b0d 0x1d1538 0x2a1f4f
