#!/usr/bin/env bash
# Serves the browser game: starts build/bin/fourinarow-server with --web build-web/web on port 7350
# and prints the address to open. With --lan the server listens on every network interface, so that
# a phone on the same network opens the game at one of the printed addresses; without it only this
# machine can reach it. Ctrl-C stops the server.
#
#   scripts/run-web.sh           # what ./play.sh --web ends with
#   scripts/run-web.sh --lan
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${FOURINAROW_BIN_DIR:-$root/build/bin}"
web="$root/build-web/web"
port=7350
listen=127.0.0.1
for arg in "$@"; do
  case "$arg" in
    --lan) listen=0.0.0.0 ;;
    *) echo "run-web: unknown option $arg (only --lan)" >&2; exit 2 ;;
  esac
done

[ -x "$bin/fourinarow-server" ] || { echo "run-web: $bin/fourinarow-server is missing; ./play.sh --web builds it" >&2; exit 1; }
[ -f "$web/index.html" ] || { echo "run-web: no web game in $web; scripts/build-web.sh builds it" >&2; exit 1; }

source "$root/scripts/local-server.sh"
if local_server_answers "$port"; then
  echo "run-web: something already answers on port $port; stop it first (or open http://127.0.0.1:$port/ if it is this game's server)" >&2
  exit 1
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/fourinarow"
log="$data/server-web.log"
start_local_server run-web "$port" "$log" --http "$listen:$port" --web "$web" --log-level warning

echo "The game is served at http://127.0.0.1:$port/"
if [ "$listen" = 0.0.0.0 ]; then
  for address in $(hostname -I 2>/dev/null); do
    case "$address" in *:*) continue ;; esac
    echo "  from a phone on the same network: http://$address:$port/"
  done
else
  echo "  (for a phone on the same network: ./play.sh --web --lan)"
fi
echo "Ctrl-C stops the server (log: $log)."
wait "$local_server_pid"
