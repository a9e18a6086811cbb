#!/bin/sh
# realtime-figures.sh: the realtime figures of docs/PERFORMANCE.md ("Realtime"), each run by
# fourinarow-loadgen against a fourinarow-server on this machine.
#
#   bench/realtime/realtime-figures.sh [BIN_DIR] [relay|hold|logins|burst|all]    (default build/bin, all)
#
#   relay   the relay A -> server -> B beside a bare ENet echo, on an idle server
#   hold    10,000 clients (5,000 matches) held at one chip a second per match for 30 s, and a probe
#           process (2 clients in another partition, with the echo) measuring the server meanwhile
#   logins  logins plus matchmaking per second: 2,000 fresh clients, one match each
#   burst   where 10,000 clients land: logging in and connecting as they go, on the default 40 hosts
#           of 256 places; and every login before the first connection, as after a restart
# Each figure runs twice. The machine's load is printed before each run.
set -eu

bin=${1:-build/bin}
what=${2:-all}
loadgen="$bin/fourinarow-loadgen"
server="$bin/fourinarow-server"

load() { echo "--- $(uptime)"; }

relay() {
  for run in 1 2; do
    load
    "$loadgen" --start-server --clients 2 --hold 20 --rate 40 --echo --quiet
  done
}

hold() {
  for run in 1 2; do
    dir=$(mktemp -d)
    "$server" --http 127.0.0.1:0 --realtime 127.0.0.1:0 --chat 127.0.0.1:0 --db "$dir/server.db" --log-level warning \
      --login-limit 0 --account-limit 0 --max-ccu 20000 >"$dir/out" 2>"$dir/err" &
    pid=$!
    sleep 1
    url="http://$(sed -n 's/^listening on //p' "$dir/out" | head -1)"
    load
    "$loadgen" --server "$url" --server-pid "$pid" --clients 10000 --threads 4 --login-rate 1000 --hold 30 --rate 1 \
      --quiet \
      >"$dir/hold.out" 2>&1 &
    hold=$!
    # Logins at 1,000 a second and 79 server hosts (--max-ccu 20000), so that no host fills up (see
    # burst). The probe starts once the 10,000 are in their matches (about 12 s) and ends before them.
    sleep 24
    echo "probe:"
    "$loadgen" --server "$url" --clients 2 --hold 15 --rate 20 --echo --app-version probe --quiet || true
    wait "$hold" || true
    echo "hold:"
    cat "$dir/hold.out"
    kill "$pid"
    wait "$pid" || true
    rm -rf "$dir"
  done
}

logins() {
  for run in 1 2; do
    load
    "$loadgen" --start-server --clients 2000 --threads 2 --matches-per-client 1 --quiet
  done
}

burst() {
  for run in 1 2; do
    load
    "$loadgen" --start-server --clients 10000 --threads 4 --hold 5 --rate 1 --quiet | grep -v '^  ' || true
    load
    "$loadgen" --start-server --clients 10000 --threads 4 --hold 5 --rate 1 --login-first --quiet | grep -v '^  ' || true
  done
}

case "$what" in
  relay) relay ;;
  hold) hold ;;
  logins) logins ;;
  burst) burst ;;
  all) relay; hold; logins; burst ;;
  *) echo "usage: $0 [BIN_DIR] [relay|hold|logins|burst|all]" >&2; exit 2 ;;
esac
