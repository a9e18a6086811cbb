#!/bin/sh
# window-cpu.sh: the CPU the windowed game takes on a still screen and while it searches for an
# online opponent, against a fresh fourinarow-server on loopback (the figures of docs/PERFORMANCE.md,
# "Idle CPU of the windowed game").
#
#   bench/sdl/window-cpu.sh [BIN_DIR] [offscreen|x11|x11-software] [ROUNDS]   (default build/bin, offscreen, 2)
#
#   offscreen      SDL's offscreen video driver (the software renderer, no display)
#   x11            a real X window on a private Xvfb, the accelerated renderer (OpenGL: Mesa's llvmpipe here)
#   x11-software   the same window with SDL_RENDER_DRIVER=software
#
# Cases, each for ROUNDS runs with the machine's load printed before each:
#   still     a returning player's game screen, a match against the computer waiting for the move
#   search    the same player after "Online Random": "Searching for opponent. Please wait..." (a fresh
#             server has no players to stand in for an opponent, so the search goes on)
# A case's figure is utime + stime of the game (/proc/PID/stat, 100 ticks = one core for one second)
# over 10 s, taken 5 s after the screen showed; the busiest threads follow it (a name shared by
# several threads counts them together). PERF_OUT=FILE also records 5 s of the search with
# `perf record -g` into FILE.
set -eu

bin=${1:-build/bin}
video=${2:-offscreen}
rounds=${3:-2}
work=$(mktemp -d)
server_pid=
xvfb_pid=
game_pid=

cleanup() {
  for pid in $game_pid $server_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Waits up to $2 seconds for a line starting with $1 in file $3.
wait_for_line() {
  deadline=$(($(date +%s) + $2))
  until grep -q "^$1" "$3" 2>/dev/null; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "window-cpu: no '$1' within $2 s; the game said:" >&2
      tail -n 20 "$3" >&2
      cat "$work/game.err" >&2 2>/dev/null || true
      exit 1
    fi
    sleep 0.1
  done
}

# Ticks of every thread of process $1 as "TICKS NAME" lines.
thread_ticks() {
  for stat in /proc/"$1"/task/*/stat; do
    # The name is in parentheses and may hold spaces: the fields after it count from the last ')'.
    sed 's/^[0-9]* (\(.*\)) \(.*\)$/\2 \1/' "$stat" 2>/dev/null |
      awk '{ name = $NF; for (i = 52; i < NF; ++i) name = $i " " name; print $12 + $13, name }'
  done
}

# The game's ticks over 10 s, then its five busiest threads over the same time.
measure() {
  pid=$1
  before="$work/threads.before"
  thread_ticks "$pid" >"$before"
  a=$(awk '{print $14 + $15}' /proc/"$pid"/stat)
  sleep 10
  b=$(awk '{print $14 + $15}' /proc/"$pid"/stat)
  thread_ticks "$pid" >"$work/threads.after"
  printf '%s ticks in 10 s;' "$((b - a))"
  # Per thread name: after minus before (threads of one name are summed).
  awk '{ n = $1; sub(/^[0-9]+ /, ""); if (FILENAME == ARGV[1]) was[$0] += n; else now[$0] += n }
       END { for (k in now) if (now[k] - was[k] > 0) print now[k] - was[k], k }' "$before" "$work/threads.after" |
    sort -rn | head -5 | awk '{ n = $1; sub(/^[0-9]+ /, ""); printf " %s %s,", $0, n }'
  echo
}

# The server, on free ports.
"$bin/fourinarow-server" --http 127.0.0.1:0 --realtime 127.0.0.1:0 --chat 127.0.0.1:0 --db "$work/server.db" \
  --log-level warning >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
wait_for_line "listening on" 30 "$work/server.out"
url="http://$(sed -n 's/^listening on //p' "$work/server.out" | head -1)"

case "$video" in
  offscreen) export SDL_VIDEODRIVER=offscreen ;;
  x11 | x11-software)
    display=$(( ($$ % 400) + 100 ))
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display" SDL_VIDEODRIVER=x11
    deadline=$(($(date +%s) + 20))
    until xdpyinfo >/dev/null 2>&1; do
      [ "$(date +%s)" -ge "$deadline" ] && { echo "window-cpu: Xvfb did not start" >&2; exit 1; }
      sleep 0.1
    done
    # Named, so that the scripted run uses the renderer a player's window gets.
    if [ "$video" = x11-software ]; then export SDL_RENDER_DRIVER=software; else export SDL_RENDER_DRIVER=opengl; fi
    ;;
  *) echo "window-cpu: unknown video '$video'" >&2; exit 2 ;;
esac
export SDL_AUDIODRIVER=dummy

# A returning guest player: the game screen with a match against the computer.
returning_profile() {
  rm -rf "$work/profile"
  mkdir -p "$work/profile"
  cat >"$work/profile/preferences.json" <<'EOF'
{"values":{"1":{"i":1},"isLoggedIn":{"i":1},"loginType":{"s":"Guest"},"playerName":{"s":"Annie"},"avatarIndex":{"i":2},"didShowTutorial":{"i":1},"didRate":{"i":1},"coins":{"i":1250}},"version":1}
EOF
}

# Starts the game with the script in $1 (played on the wall clock) and waits for the line $2.
start_game() {
  returning_profile
  printf 'clock real\n%s' "$1" >"$work/script.txt"
  "$bin/fourinarow" --profile "$work/profile" --server "$url" --script "$work/script.txt" --print-status \
    >"$work/game.out" 2>"$work/game.err" &
  game_pid=$!
  wait_for_line "$2" 60 "$work/game.out"
  sleep 5
}

stop_game() {
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  game_pid=
}

echo "video: $video ($(nproc) cores)"
round=1
while [ "$round" -le "$rounds" ]; do
  echo "--- $(uptime)"
  start_game 'wait-until screen GamePlayScreen 60
wait-until my-turn 60
wait 3600
' "screen: GamePlayScreen"
  printf "still:  "
  measure "$game_pid"
  stop_game

  start_game 'wait-until screen GamePlayScreen 60
wait-until my-turn 60
tap MainScene/GamePlayScreen/ModeButtons/OnlineRandom/Face
wait-until dialog ALERT
answer yes
wait-until loading "Searching for opponent. Please wait..." 60
wait 3600
' "loading: Searching for opponent"
  printf 'search: '
  measure "$game_pid"
  [ -n "${PERF_OUT:-}" ] && perf record -g -o "$PERF_OUT" -p "$game_pid" -- sleep 5 >/dev/null 2>&1
  stop_game
  round=$((round + 1))
done
