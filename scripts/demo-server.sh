#!/usr/bin/env bash
# Starts, stops or restarts the demo's data server, as run.sh does. The copy that runs is the one
# in demo/server.pid, so the run stops at its end a server restarted meanwhile too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P) # one spelling of the config's path, however this script was reached
demo="$root/demo"
config="$demo/server.ini"
pidfile="$demo/server.pid"
log="$demo/server.log"
server="$root/build/server/corvastela-server"

usage() {
  echo "usage: $0 start|stop|restart" >&2
  exit 2
}
[ $# -eq 1 ] || usage

# A process that ended but was not collected yet (a zombie) counts as ended.
alive() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Prints the pid in the pid file when it is this demo's server and it runs. Pids are reused, so
# another program that took the number is never taken for it.
running() {
  local pid
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] && alive "$pid" || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = corvastela-serv ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "$config" || return 1
  echo "$pid"
}

stop() {
  local pid
  if pid=$(running); then
    # It answers what it has and ends; a commit under way may hold it up to its stop_timeout
    # (server/README.md), after which it ends by itself.
    local wait
    wait=$(sed -n 's/^[[:space:]]*stop_timeout[[:space:]]*=[[:space:]]*\([0-9][0-9]*\).*/\1/p' "$config" 2>/dev/null | tail -1)
    wait=$(( ${wait:-60} + 5 ))
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 $(( wait * 10 ))); do
      alive "$pid" || break
      sleep 0.1
    done
    if alive "$pid"; then
      echo "demo-server.sh: the data server (pid $pid) did not end within $wait s; killing it." >&2
      kill -KILL "$pid" 2>/dev/null || true
      while alive "$pid"; do sleep 0.1; done
    fi
    echo "The demo's data server (pid $pid) stopped."
  fi
  rm -f "$pidfile"
}

start() {
  local pid
  if pid=$(running); then
    echo "demo-server.sh: the demo's data server already runs (pid $pid); restart it with: $0 restart" >&2
    return 1
  fi
  if [ ! -x "$server" ] || [ ! -f "$config" ]; then
    echo "demo-server.sh: no $server or $config yet: start the demo with ./run.sh first." >&2
    return 1
  fi
  # Emptied here, not by the started process: the wait below must never read the last copy's
  # output. A session of its own, so that the terminal a restart was typed in may close; the
  # lock stays with this script.
  : >"$log"
  setsid "$server" --config "$config" </dev/null >>"$log" 2>&1 9>&- &
  pid=$!
  echo "$pid" >"$pidfile"
  # The client starts only once this server (not another program) listens.
  for _ in $(seq 1 100); do
    grep -q "listening on" "$log" && break
    alive "$pid" || break
    sleep 0.1
  done
  if ! grep -q "listening on" "$log"; then
    stop >/dev/null
    {
      echo "demo-server.sh: the data server did not start."
      echo "Its output ($log):"
      sed 's/^/    /' "$log"
      echo "Check $config, and whether another program holds port 8083: ss -ltnp 'sport = :8083'"
    } >&2
    return 1
  fi
  echo "The demo's data server runs (pid $pid), its output in $log."
}

mkdir -p "$demo"
# One command at a time: a stop never misses the copy a restart is starting.
exec 9>"$demo/server.lock"
flock 9
case "$1" in
  start) start ;;
  stop) stop ;;
  restart)
    stop
    start
    ;;
  *) usage ;;
esac
