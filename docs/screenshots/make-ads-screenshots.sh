#!/usr/bin/env bash
# Makes the advertising and version-gate pictures in this folder with a game in a window that exists
# only in memory and a fresh local server: the operator adds a banner and an interstitial with
# `admin add-ad`; the banner sits below the board (banner-below-board.png), the back key's quit
# question brings an interstitial whose close button has appeared (interstitial.png); then the
# operator suspends the build with `admin set-redirect` and the next run shows the forced update
# (forced-update.png).
#
#   docs/screenshots/make-ads-screenshots.sh     # uses build/bin; FOURINAROW_BIN_DIR for another
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${FOURINAROW_BIN_DIR:-$root/build/bin}"
work="$(mktemp -d)"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

"$bin/fourinarow-server" --http 127.0.0.1:0 --realtime off --db "$work/server.db" --log-level warning \
  >"$work/server.out" &
pids+=($!)
for _ in $(seq 1 100); do grep -q "listening on" "$work/server.out" 2>/dev/null && break; sleep 0.1; done
address="$(sed -n 's/^listening on //p' "$work/server.out" | head -n 1)"
[ -n "$address" ] || { echo "make-ads-screenshots: the server did not start" >&2; exit 1; }
admin() { "$bin/fourinarow-server" admin --db "$work/server.db" "$@" >/dev/null; }

admin add-ad banner logo "Daily puzzle: a new board every morning" https://example.com/daily
admin add-ad interstitial logo "Play the daily puzzle" https://example.com/daily

cat >"$work/ads.txt" <<SCRIPT
clock real
wait-until window GuestLoginWindow 120
tap-avatar 3
tap MainScene/GuestLoginWindow/Panel/NameField
type "Annie"
tap MainScene/GuestLoginWindow/Panel/Submit
wait-until screen GamePlayScreen 120
wait-until window TutorialWindow
tap MainScene/TutorialWindow/Panel/GotIt
wait-until no-window
wait 1.5
screenshot $here/banner-below-board.png
key Escape
wait 3
screenshot $here/interstitial.png
quit
SCRIPT
"$bin/fourinarow" --script "$work/ads.txt" --profile "$work/profile" --server "http://$address"

admin set-redirect '{"suspended":true,"forceupdate":true,"targetplaystoreid":"com.example.fourinarow.next","message":"This version has retired. Download the new game to keep playing."}'
cat >"$work/redirect.txt" <<SCRIPT
clock real
wait-until dialog "UPDATE GAME" 120
wait 1
screenshot $here/forced-update.png
quit
SCRIPT
"$bin/fourinarow" --script "$work/redirect.txt" --profile "$work/profile" --server "http://$address"
