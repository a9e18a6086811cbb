#!/usr/bin/env bash
# Matches per second of N nodes (scripts/run-cluster.sh: PostgreSQL, Redis and N nodes on loopback)
# under PROCS load-generator processes of CLIENTS bots each (2 threads, each process its own partition,
# so that every process's bots play each other), random moves without pause for 15 s. Prints each
# process's matches, its CPU and errors, then stops the cluster.
#
#   bench/realtime/cluster-scale.sh N [PROCS] [CLIENTS]      (defaults 3 and 200)
set -uo pipefail
n=${1:?usage: cluster-scale.sh N [PROCS] [CLIENTS]}; procs=${2:-3}; clients=${3:-200}
cd "$(dirname "$0")/../.."
NODE_ARGS="--login-limit 0 --account-limit 0 --write-limit 0 ${EXTRA_NODE_ARGS:-}" setsid scripts/run-cluster.sh $n > /tmp/cluster-$n.log 2>&1 &
cpid=$!
for i in $(seq 1 60); do grep -q ready /tmp/cluster-$n.log && break; sleep 0.5; done
urls=$(seq 1 $n | sed 's|^|http://127.0.0.1:740|' | paste -sd,)
echo "nodes $n procs $procs clients $clients load $(cut -d' ' -f1-3 /proc/loadavg)"
pids=()
for p in $(seq 1 $procs); do
  build/bin/fourinarow-loadgen --server $urls --clients $clients --matches-per-client 0 --duration 15 --think-ms 0 \
    --threads 2 --moves random --app-version scale$p --quiet > /tmp/scale-$n-$p.log 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait $pid; done
for p in $(seq 1 $procs); do
  grep -E "^matches:|load generator: CPU|^errors" /tmp/scale-$n-$p.log | tr '\n' ' '; echo
done
kill -TERM $cpid; sleep 6
