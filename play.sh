#!/usr/bin/env bash
# Installs what is missing, builds the game and its server, starts a local server if none answers,
# and opens the game. Arguments are passed to the game (see build/bin/fourinarow --help).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOURINAROW_BUILD_TESTS=OFF -DFOURINAROW_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target fourinarow fourinarow-server

exec ./scripts/run-game.sh "$@"
