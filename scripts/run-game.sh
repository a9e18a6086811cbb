#!/usr/bin/env bash
# Runs the game against the local back end. Starts build/bin/fourinarow-server on 127.0.0.1:7350 with
# its default database (in the user's data folder) unless something already answers there, runs the
# game with the arguments given, and stops the server when the game exits if this script started it.
#
#   scripts/run-game.sh                 # what ./play.sh ends with
#   scripts/run-game.sh --screenshot splash.png
#
# FOURINAROW_BIN_DIR points at another build's bin folder (default: build/bin beside this script).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${FOURINAROW_BIN_DIR:-$root/build/bin}"
host=127.0.0.1
port=7350

for program in fourinarow fourinarow-server; do
  if [ ! -x "$bin/$program" ]; then
    echo "run-game: $bin/$program is missing; build it first (./play.sh builds everything)" >&2
    exit 1
  fi
done

# True when something accepts a TCP connection on the server's address (bash's own /dev/tcp).
answers() { (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; }

if answers; then
  exec "$bin/fourinarow" "$@"
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/fourinarow"
mkdir -p "$data"
log="$data/server.log"
"$bin/fourinarow-server" --http "$host:$port" --log-level warning >>"$log" 2>&1 &
server=$!

stop_server() {
  if kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq 1 100); do
  answers && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "run-game: the local server did not start; its log ($log) ends with:" >&2
    tail -n 5 "$log" >&2 || true
    exit 1
  fi
  sleep 0.1
done
if ! answers; then
  echo "run-game: the local server did not answer on $host:$port within 10 s (log: $log)" >&2
  exit 1
fi

status=0
"$bin/fourinarow" "$@" || status=$?
exit "$status"
