#!/usr/bin/env bash
# Makes the pictures of the play screen at other window shapes: a small phone in portrait and a
# landscape window, each a pass-and-play match three chips in, with the screenshot mode in a window
# that exists only in memory (SDL's offscreen driver). The run has no back end: the login's refusal
# comes on the real clock while the game's clock runs ahead, so a picture that still shows the splash
# is taken again.
#
#   docs/screenshots/make-layout-screenshots.sh     # uses build/bin; FOURINAROW_BIN_DIR for another
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${FOURINAROW_BIN_DIR:-$root/build/bin}"

shot() {
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$bin/fourinarow" --screenshot "$here/$1" --after 6 --moves 3,3,4 \
    --window "$2"
}
shot game-360x640.png 360x640
shot landscape-960x540.png 960x540
echo "make-layout-screenshots: wrote game-360x640.png landscape-960x540.png"
