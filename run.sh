#!/usr/bin/env bash
# Installs what is missing, builds, starts a local icecast2 (unless a server already answers on
# 127.0.0.1:8000) and streams a demo clip to its mount /demo.nsv in a loop, in icecast2's own
# protocol as a stock icecast2 takes it; nsvmux makes the clip from ffmpeg's test picture and tone. With arguments, they go to "Tilpaxo --headless" instead of the demo
# clip: ./run.sh [OPTIONS] FILE...
# A line typed here (Enter) is sent as a subtitle. Stop with Ctrl-C; the icecast2 that this
# script started is stopped with it.
# ./run.sh --window [FILE...] opens the window instead, with the demo clip (or the files) queued:
# "Stream > Let's stream" puts it on the air (with the window's own Server, 127.0.0.1: the
# SHOUTcast login on 8001, which the local icecast2 takes too); closing the window stops icecast2.
set -euo pipefail
cd "$(dirname "$0")"

window=0
if [[ ${1:-} == --window ]]; then
  window=1
  shift
fi

port=8000
build=build

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILPAXO_WERROR=OFF >/dev/null
cmake --build "$build" --target Tilpaxo nsvmux -j2

icecast_pid=""
icecast_dir=""
stop_icecast() {
  if [[ -n $icecast_pid ]]; then
    bash scripts/icecast.sh stop "$icecast_pid"
    echo "Stopped the local icecast2 (pid $icecast_pid)." >&2
    icecast_pid=""
  fi
  if [[ -n $icecast_dir ]]; then
    rm -rf "$icecast_dir"
    icecast_dir=""
  fi
}
trap stop_icecast EXIT

if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "A server already answers on 127.0.0.1:$port; streaming to it." >&2
else
  icecast_dir=$(mktemp -d /tmp/tilpaxo-icecast.XXXXXX)
  icecast_pid=$(bash scripts/icecast.sh start "$port" "$icecast_dir")
  echo "Started icecast2 on 127.0.0.1:$port (source port $((port + 1))), pid $icecast_pid." >&2
fi

if (($# > 0)); then
  args=("$@")
else
  mkdir -p demo
  if [[ ! -e demo/demo.nsv || demo/demo.nsv -ot "$build/nsvmux" ]]; then
    echo "Making demo/demo.nsv (30 s of ffmpeg's test picture and tone)..." >&2
    "$build/nsvmux" --lavfi --duration 30 --size 320x240 --fps 30 \
      "testsrc=size=320x240:rate=30[out0];sine=frequency=440:sample_rate=44100[out1]" demo/demo.nsv
  fi
  args=(--server 127.0.0.1/demo.nsv --port "$port" --loop demo/demo.nsv)
  if ((window)); then args=(demo/demo.nsv); fi
fi

if ((window)); then
  echo "Listen at http://127.0.0.1:$port/stream once \"Stream > Let's stream\" has started." >&2
  status=0
  "$build/Tilpaxo" "${args[@]}" || status=$?
  exit "$status"
fi

listen="http://127.0.0.1:$port/stream"
if (($# == 0)); then listen="http://127.0.0.1:$port/demo.nsv"; fi
echo "Listen at $listen (Ctrl-C stops; a line typed here is a subtitle)." >&2
# Not exec: the EXIT trap must still stop icecast2 afterwards. Ctrl-C or a TERM to this script
# is passed on to Tilpaxo, which stops cleanly; the script waits for it. Its standard input is
# given on purpose: a background command would otherwise read /dev/null.
"$build/Tilpaxo" --headless "${args[@]}" <&0 &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' INT TERM
status=0
while :; do
  wait "$child" && status=0 || status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
