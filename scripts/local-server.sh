# Sourced by run-game.sh and run-web.sh: starts build/bin/fourinarow-server in the background with
# its log in the user's data folder, stops it when the calling script exits, and waits until it
# answers on 127.0.0.1:PORT.
#
#   source "$root/scripts/local-server.sh"
#   start_local_server NAME PORT LOGFILE SERVER_ARGS...    # NAME prefixes the error messages

# True when something accepts a TCP connection on 127.0.0.1:$1 (bash's own /dev/tcp).
local_server_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_local_server() {
  local name=$1 port=$2 log=$3
  shift 3
  mkdir -p "$(dirname "$log")"
  "$bin/fourinarow-server" "$@" >>"$log" 2>&1 &
  local_server_pid=$!
  trap stop_local_server EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  for _ in $(seq 1 100); do
    local_server_answers "$port" && return 0
    if ! kill -0 "$local_server_pid" 2>/dev/null; then
      echo "$name: the local server did not start; its log ($log) ends with:" >&2
      tail -n 5 "$log" >&2 || true
      exit 1
    fi
    sleep 0.1
  done
  echo "$name: the local server did not answer on 127.0.0.1:$port within 10 s (log: $log)" >&2
  exit 1
}

stop_local_server() {
  if kill -0 "$local_server_pid" 2>/dev/null; then
    kill -TERM "$local_server_pid" 2>/dev/null || true
    wait "$local_server_pid" 2>/dev/null || true
  fi
}
