#!/usr/bin/env bash
# Makes the pictures in this folder: plays a first launch of the game against a fresh local server,
# in a window that exists only in memory (SDL's offscreen driver), with the game's scripted input.
#
#   docs/screenshots/make-screenshots.sh            # uses build/bin; FOURINAROW_BIN_DIR for another
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${FOURINAROW_BIN_DIR:-$root/build/bin}"
work="$(mktemp -d)"
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

# A server of its own on a free port, with an empty database.
"$bin/fourinarow-server" --http 127.0.0.1:0 --db "$work/server.db" --log-level warning >"$work/server.out" &
server=$!
for _ in $(seq 1 100); do grep -q "listening on" "$work/server.out" 2>/dev/null && break; sleep 0.1; done
address="$(sed -n 's/^listening on //p' "$work/server.out" | head -n 1)"
[ -n "$address" ] || { echo "make-screenshots: the server did not start" >&2; exit 1; }

cat >"$work/script.txt" <<SCRIPT
# The splash (the boot scene hands over after a second), then the guest login with an avatar chosen
# and a name typed, once the toast of the match that opens behind it has gone.
wait 1.7
screenshot "$here/splash.png"
wait-until window GuestLoginWindow
# The toast of the match that opens behind it, kept clear of the window's buttons.
wait 0.6
screenshot "$here/toast-over-window.png"
tap-avatar 2
tap MainScene/GuestLoginWindow/Panel/NameField
type "Annie"
wait 3
screenshot "$here/guest-login.png"
tap MainScene/GuestLoginWindow/Panel/Submit
# The first run's tutorial over the game screen.
wait-until window TutorialWindow
wait 0.3
screenshot "$here/tutorial.png"
tap MainScene/TutorialWindow/Panel/GotIt
wait-until no-window
# A few moves against the computer.
wait-until my-turn
drop 3
wait-until my-turn
drop 2
wait-until my-turn
drop 4
wait-until my-turn
drop 3
wait-until my-turn
wait 0.3
screenshot "$here/game-vs-computer.png"
# The back key on the bare game screen asks whether to quit.
key Escape
wait-until dialog "QUIT GAME"
screenshot "$here/quit-question.png"
answer no
wait-until no-dialog
# The pause window.
tap MainScene/GamePlayScreen/PauseButton
wait-until window PauseWindow
screenshot "$here/pause.png"
tap MainScene/PauseWindow/Panel/Resume
wait-until no-window
# Pass and play: Player 1 wins on a diagonal.
tap MainScene/GamePlayScreen/ModeButtons/PlayerVsPlayer/Face
wait-until dialog ALERT
answer yes
wait-until no-dialog
wait-until status "Player 1 Turn"
drop 2
wait-until my-turn
drop 3
wait-until my-turn
drop 3
wait-until my-turn
drop 4
wait-until my-turn
drop 4
wait-until my-turn
drop 5
wait-until my-turn
drop 4
wait-until my-turn
drop 5
wait-until my-turn
drop 5
wait-until my-turn
drop 0
wait-until my-turn
drop 5
wait-until game-over
wait 0.6
screenshot "$here/won-match.png"
# The window turned to landscape: the players and the mode buttons beside the board.
wait-until my-turn
resize 1200 700
wait 0.5
screenshot "$here/landscape.png"
SCRIPT

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$bin/fourinarow" --script "$work/script.txt" --seed 3 \
  --server "http://$address" --profile "$work/profile"
echo "make-screenshots: wrote $(cd "$here" && ls ./*.png | tr '\n' ' ')"
