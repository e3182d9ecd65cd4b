#!/usr/bin/env bash
# Makes docs/window.png: the window streaming the demo clip to a local icecast2, on a virtual X
# server with a window manager and a tray, so the picture in the README stays true.
# The window runs from a folder named like a station's, /tmp/station/clips, that holds copies of
# the demo clip, so the picture shows no path of the machine that made it.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default: build; run ./run.sh once first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
port=8000
out=docs/window.png
station=/tmp/station
clips=$station/clips

pids=()
icecast_pid=""
made_station=0
work=$(mktemp -d /tmp/tilpaxo-shot.XXXXXX)
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  if [[ -n $icecast_pid ]]; then bash scripts/icecast.sh stop "$icecast_pid" || true; fi
  rm -rf "$work"
  if ((made_station)); then rm -rf "$station"; fi
}
trap cleanup EXIT

[[ -x $build/Tilpaxo && -e demo/demo.nsv ]] || {
  echo "screenshot.sh: build Tilpaxo and the demo clip first (./run.sh)" >&2
  exit 1
}
# Never a folder of someone else's: the script makes it and removes it.
if [[ -e $station ]]; then
  echo "screenshot.sh: $station exists; move it away first" >&2
  exit 1
fi
mkdir -p "$clips"
made_station=1
for name in morning-show evening-news weekend-mix; do cp demo/demo.nsv "$clips/$name.nsv"; done
tilpaxo=$(realpath "$build/Tilpaxo")

if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  icecast_pid=$(bash scripts/icecast.sh start "$port" "$work")
fi

# The X server tells the display it picked on the descriptor given.
exec 5> >(cat >"$work/display")
Xvfb -displayfd 5 -screen 0 900x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 5>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
  >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The file picker starts in the current folder.
(cd "$clips" && exec "$tilpaxo" --settings "$work/Tilpaxo.ini" "$clips/morning-show.nsv" \
  "$clips/evening-news.nsv" >/dev/null 2>&1) &
pids+=($!)
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Tilpaxo ' 2>/dev/null | head -n 1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "screenshot.sh: the window did not open" >&2; exit 1; }
sleep 1
# "Stream" is the menu bar's second title; "Let's stream" its first item.
xdotool mousemove --window "$window" 62 10 click 1
sleep 0.5
xdotool key Down Return
sleep 6
mkdir -p docs
import -window root "$out"
echo "Wrote $out" >&2
