#!/usr/bin/env bash
# Installs the Debian 12 packages the game, the server and the tests need; skips what is already there.
#
# Usage: scripts/install-deps.sh [--web | --web-only] [PACKAGE ...]
#   --web       also what the web build and the browser tests need (emscripten, chromium, node, npm)
#   --web-only  only those (scripts/build-web-deps.sh and scripts/test-web.sh call it this way)
#   PACKAGE     more Debian packages to install
set -euo pipefail

desktop=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libssl-dev zlib1g-dev libbrotli-dev libcli11-dev
  libenet-dev libprotobuf-dev protobuf-compiler
  libboost1.81-dev
  libnotify-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  libpq-dev
  postgresql
  libhiredis-dev
  redis-server
)
# The web build compiles with Debian's emscripten against libraries built from Debian's source
# packages (dpkg-source unpacks them with their patches); the host protoc generates the page's protobuf
# code; the browser tests drive Debian's chromium from node.
web=(
  cmake ninja-build xz-utils dpkg-dev protobuf-compiler
  emscripten
  chromium
  nodejs npm
)

packages=("${desktop[@]}")
for arg in "$@"; do
  case $arg in
    --web) packages+=("${web[@]}") ;;
    --web-only) packages=("${web[@]}") ;;
    -*) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
    *) packages+=("$arg") ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  # A node installed from elsewhere brings its own npm: Debian's would not fit it.
  if [ "$p" = npm ] && command -v npm >/dev/null; then
    continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
