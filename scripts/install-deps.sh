#!/usr/bin/env bash
# Installs the Debian 12 packages the game, the server and the tests need; skips what is already there.
set -euo pipefail

packages=(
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
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
