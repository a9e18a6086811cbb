#!/usr/bin/env bash
# Makes the overlay's pictures in this folder (a toast, the loading layer) with the game's screenshot
# mode: --screenshot FILE --after SECONDS --moves COLUMNS, in a window that exists only in memory. A
# screenshot run's player is a returning one, offline, so the game goes straight to the game screen;
# --moves turns the first match into pass and play.
#
#   docs/screenshots/make-overlay-screenshots.sh [BIN_DIR]        # default: build/bin
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build/bin}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

# The toast that names the new mode, over three chips.
"$bin/fourinarow" --screenshot "$here/toast.png" --after 4 --moves 3,3,4
# The loading layer between two matches, while the chips of the won one fly off.
"$bin/fourinarow" --screenshot "$here/loading-layer.png" --after 9.2 --moves 2,3,3,4,4,5,4,5,5,1,5
