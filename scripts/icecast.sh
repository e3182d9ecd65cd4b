#!/usr/bin/env bash
# A throw-away icecast2 in its SHOUTcast-compatible mode on 127.0.0.1, for the demo and by hand.
#
#   scripts/icecast.sh start PORT [DIR]   writes a config in DIR (default: a new temp dir), starts
#                                         icecast2, waits until PORT answers, prints its pid
#   scripts/icecast.sh stop PID           stops that icecast2 and waits for it to end
#
# Listeners use PORT (GET /stream); the source logs in on PORT+1. The source and admin password is
# $TILPAXO_PASSWORD, else the program's built-in default. It never appears in arguments.
set -euo pipefail

usage() {
  echo "usage: $0 start PORT [DIR] | $0 stop PID" >&2
  exit 2
}

port_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

xml_escape() {
  local s=$1
  s=${s//&/&amp;}
  s=${s//</&lt;}
  s=${s//>/&gt;}
  printf '%s' "$s"
}

start() {
  local port=$1 dir=${2:-}
  [[ $port =~ ^[0-9]+$ ]] && ((port > 0 && port < 65535)) || usage
  if port_answers "$port" || port_answers $((port + 1)); then
    echo "$0: something already answers on port $port or $((port + 1))" >&2
    exit 1
  fi
  [[ -n $dir ]] || dir=$(mktemp -d /tmp/tilpaxo-icecast.XXXXXX)
  mkdir -p "$dir/log"
  # The user that icecast2 becomes must reach its log folder inside.
  chmod 755 "$dir"
  local password owner=""
  password=$(xml_escape "${TILPAXO_PASSWORD:-vexmuldor}")
  if [[ $(id -u) -eq 0 ]]; then
    # icecast2 refuses to run as root; the user it becomes must be able to write its log.
    owner="<security><chroot>0</chroot><changeowner><user>icecast2</user><group>icecast</group></changeowner></security>"
    chown icecast2:icecast "$dir/log"
  fi
  (
    umask 077
    cat >"$dir/icecast.xml" <<XML
<icecast>
  <location>loopback</location>
  <admin>tilpaxo@localhost</admin>
  <limits>
    <clients>20</clients>
    <sources>2</sources>
    <source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect>
  </limits>
  <authentication>
    <source-password>$password</source-password>
    <admin-user>admin</admin-user>
    <admin-password>$password</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket>
    <port>$port</port>
    <bind-address>127.0.0.1</bind-address>
    <shoutcast-mount>/stream</shoutcast-mount>
  </listen-socket>
  <!-- Titles arrive as the file names' bytes, UTF-8 here; without this icecast2 reads them as
       ISO-8859-1. -->
  <mount>
    <mount-name>/stream</mount-name>
    <charset>UTF-8</charset>
  </mount>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>$dir/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>3</loglevel>
  </logging>
  $owner
</icecast>
XML
  )
  icecast2 -c "$dir/icecast.xml" </dev/null >"$dir/stdout.txt" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    if port_answers "$port" && port_answers $((port + 1)); then
      # It binds its ports before it opens its logs, and a failure there ends it.
      sleep 0.5
      if kill -0 "$pid" 2>/dev/null && port_answers "$port"; then
        echo "$pid"
        return 0
      fi
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$0: icecast2 ended at start; see $dir/stdout.txt and $dir/log/error.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  echo "$0: icecast2 did not answer on port $port within 10 s" >&2
  exit 1
}

stop() {
  local pid=$1
  [[ $pid =~ ^[0-9]+$ ]] || usage
  kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid"
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

case "${1:-}" in
  start) [[ $# -ge 2 && $# -le 3 ]] || usage; start "$2" "${3:-}" ;;
  stop) [[ $# -eq 2 ]] || usage; stop "$2" ;;
  *) usage ;;
esac
