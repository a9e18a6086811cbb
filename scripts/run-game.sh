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

source "$root/scripts/local-server.sh"
if local_server_answers "$port"; then
  exec "$bin/fourinarow" "$@"
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/fourinarow"
start_local_server run-game "$port" "$data/server.log" --http "$host:$port" --log-level warning

status=0
"$bin/fourinarow" "$@" || status=$?
exit "$status"
