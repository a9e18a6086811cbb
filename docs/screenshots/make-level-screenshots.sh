#!/usr/bin/env bash
# Makes level-choice.png and hint.png: a first launch against a fresh local server in SDL's offscreen
# window, the computer's level chosen in the pause window (three taps: Hard), then a few moves
# against it and the hint marked on the board.
#
#   docs/screenshots/make-level-screenshots.sh      # uses build/bin; FOURINAROW_BIN_DIR for another
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${FOURINAROW_BIN_DIR:-$root/build/bin}"
work="$(mktemp -d)"
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

"$bin/fourinarow-server" --http 127.0.0.1:0 --realtime off --db "$work/server.db" --log-level warning \
  >"$work/server.out" &
server=$!
for _ in $(seq 1 100); do grep -q "listening on" "$work/server.out" 2>/dev/null && break; sleep 0.1; done
address="$(sed -n 's/^listening on //p' "$work/server.out" | head -n 1)"
[ -n "$address" ] || { echo "make-level-screenshots: the server did not start" >&2; exit 1; }

cat >"$work/script.txt" <<SCRIPT
wait-until window GuestLoginWindow
tap-avatar 4
tap MainScene/GuestLoginWindow/Panel/NameField
type "Annie"
wait 3
tap MainScene/GuestLoginWindow/Panel/Submit
wait-until window TutorialWindow
wait 0.3
tap MainScene/TutorialWindow/Panel/GotIt
wait-until no-window
# The level: Classic, Easy, Medium, Hard.
tap MainScene/GamePlayScreen/PauseButton
wait-until window PauseWindow
tap MainScene/PauseWindow/Panel/AILevel
tap MainScene/PauseWindow/Panel/AILevel
tap MainScene/PauseWindow/Panel/AILevel
wait 0.3
screenshot "$here/level-choice.png"
tap MainScene/PauseWindow/Panel/Resume
wait-until no-window
wait-until my-turn
drop 3
wait-until my-turn
drop 2
wait-until my-turn
wait 0.3
tap MainScene/GamePlayScreen/HintButton
wait 0.6
screenshot "$here/hint.png"
SCRIPT

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$bin/fourinarow" --script "$work/script.txt" --seed 3 \
  --server "http://$address" --profile "$work/profile"
echo "make-level-screenshots: wrote level-choice.png hint.png"
