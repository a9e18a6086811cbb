#!/usr/bin/env bash
# Makes the overlay's pictures in this folder (a toast, the loading layer) with the game's screenshot
# mode: --screenshot FILE --after SECONDS --moves COLUMNS, in a window that exists only in memory.
# The profile is a returning player's, so the game goes straight to the game screen; with no server
# answering it plays offline, and --moves turns the first match into pass and play.
#
#   docs/screenshots/make-overlay-screenshots.sh [BIN_DIR]        # default: build/bin
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build/bin}"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

shot() {  # FILE SECONDS MOVES
  cat >"$profile/preferences.json" <<'JSON'
{"version":1,"values":{"1":{"i":1},"isLoggedIn":{"i":1},"loginType":{"s":"Guest"},"playerName":{"s":"Annie"},"avatarIndex":{"i":2},"didShowTutorial":{"i":1},"didRate":{"i":1},"isMusicEnabled":{"i":1},"isSFXEnabled":{"i":1},"vibrationEnabled":{"i":1},"coins":{"i":1250},"showInterstitialOnLaunch":{"i":0}}}
JSON
  "$bin/fourinarow" --profile "$profile" --server http://127.0.0.1:9 --screenshot "$here/$1" --after "$2" --moves "$3"
}

# The toast that names the new mode, over three chips.
shot toast.png 4 3,3,4
# The loading layer between two matches, while the chips of the won one fly off.
shot loading-layer.png 9.2 2,3,3,4,4,5,4,5,5,1,5
