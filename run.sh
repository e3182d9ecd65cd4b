#!/usr/bin/env bash
# Installs what is missing, builds, starts a local icecast2 (unless a server already answers on
# 127.0.0.1:8000) and streams a demo clip to it in a loop. With arguments, they go to
# "Tilpaxo --headless" instead of the demo clip: ./run.sh [OPTIONS] FILE...
# Stop with Ctrl-C; the icecast2 that this script started is stopped with it.
set -euo pipefail
cd "$(dirname "$0")"

port=8000
build=build

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILPAXO_WERROR=OFF >/dev/null
cmake --build "$build" --target Tilpaxo tilpaxo-demo-clip -j2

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
  "$build/tilpaxo-demo-clip" demo/demo.nsv 20
  args=(--port "$port" --loop demo/demo.nsv)
fi

echo "Listen at http://127.0.0.1:$port/stream (Ctrl-C stops)." >&2
# Not exec: the EXIT trap must still stop icecast2 afterwards. Ctrl-C or a TERM to this script
# is passed on to Tilpaxo, which stops cleanly; the script waits for it.
"$build/Tilpaxo" --headless "${args[@]}" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' INT TERM
status=0
while :; do
  wait "$child" && status=0 || status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
