#!/bin/sh
# Measures how much of an nsvmux run is nsvmux's own work beyond ffmpeg's encoding, for a 60 s
# clip (320x240, 30 fps, tone). Usage: bench/nsvmux/nsvmux_overhead.sh [BUILD_DIR] [--h264]
set -eu
build=${1:-build}
extra=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=320x240:rate=30:duration=60" \
  -f lavfi -i "sine=frequency=440:duration=60" -c:v mpeg4 -q:v 3 -c:a mp2 "$work/clip.mkv"
"$build/nsvmux" --stats $extra "$work/clip.mkv" "$work/clip.nsv"
