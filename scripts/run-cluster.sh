#!/usr/bin/env bash
# Starts a throwaway cluster on loopback for a try-out: a PostgreSQL cluster and a Redis in a
# temporary folder, and N fourinarow-server nodes sharing them (node i: HTTP 127.0.0.1:(7400+i),
# realtime UDP from 127.0.0.1:(7351+100*(i-1)), chat UDP from 127.0.0.1:(9351+100*(i-1))). Ctrl-C (or
# SIGTERM) stops everything and removes the folder; nothing is kept.
#
#   scripts/run-cluster.sh 2
#   build/bin/fourinarow --server http://127.0.0.1:7401      # one game window on node 1
#   build/bin/fourinarow --server http://127.0.0.1:7402      # another on node 2: they meet
#
# Environment: FOURINAROW_BIN (default build/bin), PGBIN (default the newest /usr/lib/postgresql/N/bin),
# BASE_PORT (default 7400: HTTP ports BASE_PORT+i), REDIS_PORT (default 7399), PG_PORT (default 7398),
# NODE_ARGS (more arguments for every node, e.g. "--login-limit 0 --account-limit 0" for load tests).
set -euo pipefail
cd "$(dirname "$0")/.."

nodes=${1:-2}
case "$nodes" in
  '' | *[!0-9]*) echo "usage: scripts/run-cluster.sh N   (N nodes, 1 to 9)" >&2; exit 2 ;;
esac
if [ "$nodes" -lt 1 ] || [ "$nodes" -gt 9 ]; then
  echo "run-cluster: N is 1 to 9" >&2
  exit 2
fi
bin=${FOURINAROW_BIN:-build/bin}
base=${BASE_PORT:-7400}
redis_port=${REDIS_PORT:-7399}
pg_port=${PG_PORT:-7398}
pgbin=${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
for need in "$bin/fourinarow-server" "$pgbin/initdb" "$(command -v redis-server || true)"; do
  if [ -z "$need" ] || [ ! -x "$need" ]; then
    echo "run-cluster: missing ${need:-redis-server} (build the server; scripts/install-deps.sh installs PostgreSQL and Redis)" >&2
    exit 1
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/fourinarow-cluster-XXXXXX")
chmod 755 "$root"
pids=()
as_postgres=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres:postgres "$root"
  as_postgres=(runuser -u postgres --)
fi

stop_all() {
  trap - INT TERM EXIT
  echo "run-cluster: stopping"
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  redis-cli -p "$redis_port" shutdown nosave >/dev/null 2>&1 || true
  "${as_postgres[@]}" "$pgbin/pg_ctl" -D "$root/pg" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap stop_all INT TERM EXIT

echo "run-cluster: PostgreSQL on 127.0.0.1:$pg_port"
"${as_postgres[@]}" "$pgbin/initdb" -D "$root/pg" -A trust -U postgres -E UTF8 --locale=C.UTF-8 --no-sync >"$root/initdb.log"
"${as_postgres[@]}" "$pgbin/pg_ctl" -D "$root/pg" -l "$root/pg.log" -w \
  -o "-p $pg_port -k $root -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=400" start >/dev/null
"${as_postgres[@]}" "$pgbin/createdb" -h 127.0.0.1 -p "$pg_port" -U postgres fourinarow

echo "run-cluster: Redis on 127.0.0.1:$redis_port"
redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no --dir "$root" >"$root/redis.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do redis-cli -p "$redis_port" ping >/dev/null 2>&1 && break; sleep 0.1; done

db="postgresql://postgres@127.0.0.1:$pg_port/fourinarow"
for i in $(seq "$nodes"); do
  http=$((base + i))
  realtime=$((7351 + 100 * (i - 1)))
  chat=$((9351 + 100 * (i - 1)))
  # Each node: 32 connections for its writers and 16 for its readers at most (--threads, --read-threads).
  "$bin/fourinarow-server" --node-id "$i" --redis "redis://127.0.0.1:$redis_port" --db "$db" \
    --http "127.0.0.1:$http" --realtime "127.0.0.1:$realtime" --chat "127.0.0.1:$chat" \
    --threads 16 --read-threads 8 --log-level warning ${NODE_ARGS:-} >"$root/node$i.log" 2>&1 &
  pids+=($!)
  echo "run-cluster: node $i: http://127.0.0.1:$http (realtime UDP $realtime+, chat UDP $chat+; log $root/node$i.log)"
done
sleep 1
for i in $(seq "$nodes"); do
  if ! kill -0 "${pids[$i]}" 2>/dev/null; then
    echo "run-cluster: node $i did not start:" >&2
    tail -n 5 "$root/node$i.log" >&2
    exit 1
  fi
done
echo "run-cluster: ready; point each game at a node, e.g. $bin/fourinarow --server http://127.0.0.1:$((base + 1)). Ctrl-C stops."
wait "${pids[0]}"
