#!/bin/sh
# check-layers.sh: the game's libraries depend one way only. A library may include and link the
# libraries of its own layer and of the layers below it, never one above. The layers, bottom to top,
# are listed below (docs/ARCHITECTURE.md, "Layers", explains them). The script checks every
# `#include "dir/..."` in each library's folder and every name on the target_link_libraries lines of
# its CMakeLists.txt, and names each upward dependency.
#
#   scripts/check-layers.sh [source-root]      # exit status 1 on a violation
#
# CTest runs it as `layers_check` (tests/layers/CMakeLists.txt).
set -eu

root=${1:-$(dirname "$0")/..}
cd "$root"

# One layer per line, bottom first: "folder=target" for each library in it. The folder is where the
# library lives under game/ (protocol/ is at the top level) and how its headers are included; the
# target is its CMake name without the fourinarow:: prefix.
LAYERS='
protocol=protocol
rules=rules
platform=platform
platform/json=json
platform/widgets=widgets
platform/tween=tween
platform/store=store
platform/http=http_client
platform/http=backend_client
platform/realtime=realtime_client
platform/chat=chat_client
platform/ads=ads_client
platform/sdl=sdl
state=state
services=services
ui=ui
backend=backend
online=online
board=board
match=match
scene=scene
app=app
'

{
  # Records: "I <file> <line> <path>" for each include, "L <CMakeLists.txt> <name>" for each link.
  find game protocol -type f \( -name '*.h' -o -name '*.cpp' \) -exec grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' {} + |
    sed 's/^\([^:]*\):\([0-9]*\):.*"\([^"]*\)".*/I \1 \2 \3/'
  find game protocol -name CMakeLists.txt | while read -r cmake; do
    awk '/target_link_libraries[[:space:]]*\(/ { on = 1 } on { print } on && /\)/ { on = 0 }' "$cmake" |
      grep -o 'fourinarow\(::\|_\)[a-z_]*' | sed "s#^fourinarow\(::\|_\)#L $cmake #" || true
  done
} | awk -v layers="$LAYERS" '
  BEGIN {
    n = split(layers, lines, "\n"); level = 0
    for (i = 1; i <= n; i++) {
      if (lines[i] ~ /^[[:space:]]*$/) continue
      m = split(lines[i], entries, " ")
      for (j = 1; j <= m; j++) {
        split(entries[j], kv, "=")
        folderLevel[kv[1]] = level; targetLevel[kv[2]] = level; targetFolder[kv[2]] = kv[1]
      }
      level++
    }
  }
  # The library a folder belongs to: its longest listed prefix ("" when none).
  function owner(dir,    best, f) {
    best = ""
    for (f in folderLevel)
      if ((dir == f || index(dir, f "/") == 1) && length(f) > length(best)) best = f
    return best
  }
  function strip(file) { sub(/^game\//, "", file); sub(/\/[^\/]*$/, "", file); return file }
  $1 == "I" {
    from = owner(strip($2)); dir = $4; sub(/\/[^\/]*$/, "", dir); to = owner(dir)
    if (from == "" || to == "") next
    if (folderLevel[to] > folderLevel[from]) {
      printf "layers: %s:%s: %s includes \"%s\" from %s, a layer above it\n", $2, $3, from, $4, to
      bad++
    }
    next
  }
  $1 == "L" {
    from = owner(strip($2))
    if (from == "" || !($3 in targetLevel)) next
    if (targetLevel[$3] > folderLevel[from]) {
      printf "layers: %s: %s links fourinarow::%s, a layer above it\n", $2, from, $3
      bad++
    }
  }
  END {
    if (bad) { printf "layers: %d upward dependencies; the layers are in scripts/check-layers.sh\n", bad; exit 1 }
    print "layers: every include and link points down or sideways"
  }' >&2
