#!/usr/bin/env bash
# Installs what is missing, builds everything (the browser game too), and runs every test through
# CTest, twice:
# first the optimised build (RelWithDebInfo), then a Debug build (assertions on) under the address
# and undefined-behaviour sanitizers. Both builds treat compiler warnings as errors. Each phase prints
# how long it took.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh --web

# The three builds take about 10 GB (measured from a fresh clone: 9.5 GB); a compiler that runs out of
# room mid-build fails with a screen of unrelated-looking errors, so say it before starting.
need_kb=$((11 * 1024 * 1024))
free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt "$need_kb" ]; then
  echo "test.sh: $((free_kb / 1024)) MB free on the disk of $(pwd); the builds and tests need about 11 GB" >&2
  exit 1
fi

jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

phase() {  # phase NAME COMMAND...: runs the command and reports its time
  local name=$1
  shift
  local start=$SECONDS
  "$@"
  echo "== ${name}: $((SECONDS - start)) s"
}

# The browser game first (its libraries once, then incrementally): the browser tests registered by the
# desktop builds' configure play it.
phase "build (web)" ./scripts/build-web.sh
phase "build (RelWithDebInfo)" bash -c \
  "cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOURINAROW_WERROR=ON && cmake --build build -j $jobs"
# A test that failed runs once more on its own before the phase fails: the network-drop match races a
# 20 s keep-alive against a 30 s turn on the wall clock and can lose on a busy machine; a real fault
# fails twice.
retry="ctest --rerun-failed --output-on-failure"
phase "tests (RelWithDebInfo)" bash -c "cd build && (ctest --output-on-failure -j $jobs || $retry)"

# The sanitizer build runs every test, the integration and end-to-end ones included: the server and
# the game they start are sanitizer builds too, so a fault in a real process fails the test.
phase "build (Debug, sanitizers)" bash -c \
  "cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DFOURINAROW_SANITIZE=ON -DFOURINAROW_WERROR=ON \
     -DFOURINAROW_BUILD_BENCH=OFF && cmake --build build-asan -j $jobs"
phase "tests (Debug, sanitizers)" bash -c \
  "cd build-asan && export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 &&
     (ctest --output-on-failure -j $jobs || $retry)"
echo "== total: ${SECONDS} s"
