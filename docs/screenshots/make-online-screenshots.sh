#!/usr/bin/env bash
# Makes the online pictures in this folder: two games in windows that exist only in memory (SDL's
# offscreen driver), each with its own profile folder, meet in a random online match on a fresh local
# server (online-match.png, Annie's window mid-match with Bobby on the opponent's panel); a third
# creates a private room (share-room-code.png, the share window with the room's code).
#
#   docs/screenshots/make-online-screenshots.sh     # uses build/bin; FOURINAROW_BIN_DIR for another
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${FOURINAROW_BIN_DIR:-$root/build/bin}"
work="$(mktemp -d)"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

# A server of its own on free ports (HTTP and the realtime rooms), with an empty database.
"$bin/fourinarow-server" --http 127.0.0.1:0 --realtime 127.0.0.1:0 --db "$work/server.db" --log-level warning \
  >"$work/server.out" &
pids+=($!)
for _ in $(seq 1 100); do grep -q "listening on" "$work/server.out" 2>/dev/null && break; sleep 0.1; done
address="$(sed -n 's/^listening on //p' "$work/server.out" | head -n 1)"
[ -n "$address" ] || { echo "make-online-screenshots: the server did not start" >&2; exit 1; }

login() {
  cat <<SCRIPT
wait-until window GuestLoginWindow 120
tap MainScene/GuestLoginWindow/Panel/Submit
wait-until dialog ALERT
answer yes
wait-until no-dialog
tap-avatar $2
tap MainScene/GuestLoginWindow/Panel/NameField
type "$1"
tap MainScene/GuestLoginWindow/Panel/Submit
wait-until screen GamePlayScreen 120
wait-until window TutorialWindow
tap MainScene/TutorialWindow/Panel/GotIt
wait-until no-window
SCRIPT
}
online='tap MainScene/GamePlayScreen/ModeButtons/OnlineRandom/Face
wait-until dialog ALERT
answer yes
wait-until no-dialog'

# Annie makes the random room and plays three chips; Bobby joins it once it exists.
{ login Annie 2; echo "$online"; cat <<SCRIPT
wait-until opponent Bobby 900
# The loading layer fades out before the board takes clicks.
wait 1.5
wait-until my-turn 120
drop 3
wait-until my-turn 120
drop 2
wait-until my-turn 120
drop 1
wait-until my-turn 120
wait 0.5
screenshot "$here/online-match.png"
SCRIPT
} >"$work/annie.txt"
{ login Bobby 1; echo "wait-until file $work/go 900"; echo "$online"; cat <<SCRIPT
wait-until opponent Annie 900
wait 1.5
wait-until my-turn 120
drop 3
wait-until my-turn 120
drop 2
wait-until my-turn 120
drop 0
wait-until file $work/done 900
SCRIPT
} >"$work/bobby.txt"
{ login Cathy 3; cat <<SCRIPT
tap MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face
wait-until dialog ALERT
answer yes
wait-until dialog "ONLINE PRIVATE GAME"
answer yes
wait-until room-code 300
wait 0.5
screenshot "$here/share-room-code.png"
SCRIPT
} >"$work/cathy.txt"

game() { "$bin/fourinarow" --script "$work/$1.txt" --print-status --seed "$2" --server "http://$address" \
  --profile "$work/$1" >"$work/$1.out" 2>"$work/$1.err"; }
game annie 3 & annie=$!
game bobby 4 & bobby=$!
pids+=("$annie" "$bobby")
for _ in $(seq 1 600); do grep -q "^room: OnlineRandom_" "$work/annie.out" 2>/dev/null && break; sleep 0.1; done
touch "$work/go"
wait "$annie" || { cat "$work/annie.err" >&2; exit 1; }
touch "$work/done"
wait "$bobby" || { cat "$work/bobby.err" >&2; exit 1; }
game cathy 5 || { cat "$work/cathy.err" >&2; exit 1; }
echo "make-online-screenshots: wrote online-match.png share-room-code.png"
