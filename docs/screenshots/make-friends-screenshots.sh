#!/usr/bin/env bash
# Makes the friends pictures in this folder: three games in windows that exist only in memory (SDL's
# offscreen driver), each with its own profile folder, on a fresh local server. Annie meets Cathy and
# then Bobby in private rooms and follows both; Cathy has closed her game. Bobby's quick chat shows on
# Annie's board (chat-bubble.png), Annie's friends window lists Bobby online and Cathy offline
# (friends-panel.png), and Bobby's challenge comes in on Annie's screen (incoming-challenge.png).
#
#   docs/screenshots/make-friends-screenshots.sh     # uses build/bin; FOURINAROW_BIN_DIR for another
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${FOURINAROW_BIN_DIR:-$root/build/bin}"
work="$(mktemp -d)"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

"$bin/fourinarow-server" --http 127.0.0.1:0 --realtime 127.0.0.1:0 --chat 127.0.0.1:0 --db "$work/server.db" \
  --log-level warning >"$work/server.out" &
pids+=($!)
for _ in $(seq 1 100); do grep -q "listening on" "$work/server.out" 2>/dev/null && break; sleep 0.1; done
address="$(sed -n 's/^listening on //p' "$work/server.out" | head -n 1)"
[ -n "$address" ] || { echo "make-friends-screenshots: the server did not start" >&2; exit 1; }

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
create='tap MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face
wait-until dialog ALERT
answer yes
wait-until dialog "ONLINE PRIVATE GAME"
answer yes
wait-until room-code 300'
join() {
  cat <<SCRIPT
tap MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face
wait-until dialog ALERT
answer yes
wait-until dialog "ONLINE PRIVATE GAME"
answer no
wait-until window JoinPrivateGameWindow
tap MainScene/JoinPrivateGameWindow/Panel/RoomCode
type $(cat "$work/code")
tap MainScene/JoinPrivateGameWindow/Panel/Join
SCRIPT
}
follow='wait 1.5
tap MainScene/GamePlayScreen/Opponent/AddFriendButton'

game() { "$bin/fourinarow" --script "$work/$1.txt" --print-status --seed "$2" --server "http://$address" \
  --profile "$work/$1" >"$work/$1.out" 2>"$work/$1.err"; }
code() {  # the room code of the window's latest share window, into $work/code
  rm -f "$work/code"
  for _ in $(seq 1 600); do
    c="$(sed -n 's/^room-code: //p' "$work/$1.out" 2>/dev/null | tail -n 1)"
    [ -n "$c" ] && [ "$c" != "${2:-}" ] && { echo "$c" >"$work/code"; return; }
    sleep 0.1
  done
  echo "make-friends-screenshots: no room code from $1" >&2; exit 1
}

{ login Annie 2; echo "$create"; cat <<SCRIPT
wait-until opponent Cathy 900
$follow
wait-until toast "Player Cathy is Online" 300
wait-until opponent AI 600
$create
wait-until opponent Bobby 900
$follow
wait-until chat-bubble "Good luck!" 600
wait 0.3
screenshot "$here/chat-bubble.png"
wait 3
tap MainScene/GamePlayScreen/FriendsButton
wait-until friend "Bobby online" 300
wait-until friend "Cathy offline" 300
wait 1
screenshot "$here/friends-panel.png"
tap MainScene/FriendsWindow/Panel/Close
wait-until no-window 60
wait-until file $work/challenge 900
wait-until challenge 300
wait 1
screenshot "$here/incoming-challenge.png"
SCRIPT
} >"$work/annie.txt"
game annie 3 & annie=$!
pids+=("$annie")
code annie
{ login Cathy 3; join; cat <<SCRIPT
wait-until opponent Annie 900
wait 3
SCRIPT
} >"$work/cathy.txt"
game cathy 5 || { cat "$work/cathy.err" >&2; exit 1; }
first="$(cat "$work/code")"
code annie "$first"
{ login Bobby 1; join; cat <<SCRIPT
wait-until opponent Annie 900
$follow
wait-until toast "Player Annie is Online" 300
tap MainScene/GamePlayScreen/ChatButton
wait-until window ChatWindow
tap MainScene/ChatWindow/Panel/Presets/Preset1
wait 8
tap MainScene/GamePlayScreen/FriendsButton
wait-until friend "Annie online" 300
tap MainScene/FriendsWindow/Panel/FriendsList/Rows/Friend0/Challenge
wait-until file $work/done 900
SCRIPT
} >"$work/bobby.txt"
game bobby 4 & bobby=$!
pids+=("$bobby")
for _ in $(seq 1 900); do grep -q "^window: none" "$work/annie.out" && grep -q "friends: " "$work/annie.out" && break; sleep 0.1; done
touch "$work/challenge"
wait "$annie" || { cat "$work/annie.err" >&2; exit 1; }
touch "$work/done"
wait "$bobby" || { cat "$work/bobby.err" >&2; exit 1; }
echo "make-friends-screenshots: wrote chat-bubble.png friends-panel.png incoming-challenge.png"
