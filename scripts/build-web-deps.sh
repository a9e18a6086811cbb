#!/usr/bin/env bash
# Builds the static WebAssembly libraries the browser game links (SDL2, SDL2_ttf, SDL2_image,
# SDL2_mixer, zlib, freetype, protobuf-lite) with Debian's emscripten, from Debian's own source
# packages, and installs them with their CMake package files into PREFIX.
#
# Usage: scripts/build-web-deps.sh [PREFIX]        (default PREFIX: build-web/deps)
#   JOBS=N           parallel compile jobs (default 6)
#   WEB_DEPS_OPT=-O2 optimisation flags for every library (part of each library's stamp)
#   WEB_DEPS_REFRESH=1  ask apt again for the newest source versions even when sources are present
#
# A library whose stamp (source version, flags, and the stamps of what it depends on) matches is
# skipped, so a second run takes seconds. Sources are fetched with private apt directories next to
# PREFIX: the machine's apt setup is not touched and no root is needed for the download.
# Nothing is built with -pthread: the browser game runs on the page's main thread.
#
# A project configured with
#   emcmake cmake -S . -B build-web -DCMAKE_PREFIX_PATH=PREFIX -DCMAKE_FIND_ROOT_PATH=PREFIX
# then finds SDL2, SDL2_ttf, SDL2_image and SDL2_mixer (CONFIG, the same NAME::NAME targets as on the
# desktop), Protobuf (module mode: protobuf::libprotobuf-lite, protobuf_generate with the host protoc)
# and ZLIB; see the summary this script prints at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PREFIX=${1:-$ROOT/build-web/deps}
mkdir -p "$PREFIX"
PREFIX=$(cd "$PREFIX" && pwd)
WORK=${PREFIX%/}-work
JOBS=${JOBS:-6}
OPT=${WEB_DEPS_OPT:--O2}
STAMPS=$PREFIX/share/fourinarow-web-deps
SOURCE_PACKAGES=(libsdl2 libsdl2-ttf libsdl2-image libsdl2-mixer freetype zlib protobuf)

# emscripten's node helper looks for acorn there; its prebuilt cache is read-only, so a private
# EM_CACHE would make every compile rebuild (and fail on) the system libraries.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
unset EM_CACHE

log() { printf '[web-deps] %s\n' "$*"; }
die() { printf '[web-deps] error: %s\n' "$*" >&2; exit 1; }

for tool in emcc emcmake emconfigure emmake cmake ninja apt-get dpkg-source; do
  if ! command -v "$tool" >/dev/null; then
    log "$tool is missing: installing the web build's packages"
    "$ROOT/scripts/install-deps.sh" --web-only
    break
  fi
done

# --- sources ------------------------------------------------------------------------------------

APT_DIR=$WORK/apt
SRC_DIR=$WORK/sources
APT_OPTS=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$APT_DIR/sources.list.d"
  -o Dir::State::Lists="$APT_DIR/lists"
  -o Dir::Cache="$APT_DIR/cache"
  -o Debug::NoLocking=1
)
# As root apt hands downloads to its _apt user, who cannot write into a private directory.
[ "$(id -u)" -eq 0 ] && APT_OPTS+=(-o APT::Sandbox::User=root)

# Writes deb-src entries for the same hosts and suites as the machine's enabled deb entries.
write_source_entries() {
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  local out=$APT_DIR/sources.list.d/src.list deb822=$APT_DIR/sources.list.d/src.sources
  : >"$out"
  : >"$deb822"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f" >>"$out"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: turn "Types: deb" into deb-src, keep URIs/Suites/Components/Signed-By.
    sed 's/^Types:.*$/Types: deb-src/' "$f" >>"$deb822"
    echo >>"$deb822"
  done
  [ -s "$out" ] || [ -s "$deb822" ] || die "no deb entries in /etc/apt to derive deb-src entries from"
}

# Newest downloaded .dsc of a source package, or nothing.
latest_dsc() { ls "$SRC_DIR/$1"_*.dsc 2>/dev/null | sort -V | tail -n 1; }

fetch_sources() {
  local need=0 p
  for p in "${SOURCE_PACKAGES[@]}"; do [ -n "$(latest_dsc "$p")" ] || need=1; done
  [ "${WEB_DEPS_REFRESH:-0}" = 1 ] && need=1
  [ $need -eq 1 ] || return 0
  local t0=$SECONDS
  write_source_entries
  mkdir -p "$SRC_DIR"
  apt-get "${APT_OPTS[@]}" -qq update
  (cd "$SRC_DIR" && apt-get "${APT_OPTS[@]}" -qq source --download-only "${SOURCE_PACKAGES[@]}")
  log "sources fetched in $((SECONDS - t0)) s"
}

# Version of a source package (from its newest .dsc name), e.g. 2.26.5+dfsg-1.
source_version() { local d; d=$(latest_dsc "$1"); d=${d##*/}; d=${d#"$1"_}; echo "${d%.dsc}"; }

# Unpacks a source package with Debian's patches applied (their security fixes among them) into a
# fresh directory; echoes the directory.
unpack() {
  local pkg=$1 dsc dir
  dsc=$(latest_dsc "$pkg")
  [ -n "$dsc" ] || die "no source package $pkg in $SRC_DIR"
  dir=$WORK/src/$pkg
  rm -rf "$dir"
  mkdir -p "$WORK/src"
  # --no-check: the files came from the machine's own archive over apt, which verified them.
  dpkg-source --no-check -x "$dsc" "$dir" >"$WORK/$pkg.unpack.log" 2>&1 ||
    { cat "$WORK/$pkg.unpack.log" >&2; die "could not unpack $dsc"; }
  echo "$dir"
}

# --- stamps -------------------------------------------------------------------------------------

# The stamp of a library: what it was built from and with. Dependents include their dependencies'
# stamps, so a rebuilt dependency rebuilds what was configured against it.
declare -A STAMP
make_stamp() {
  local name=$1 pkg=$2
  shift 2
  local deps=() s
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do deps+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  s="$name $(source_version "$pkg") debian-patches opt=[$OPT] emcc=$(emcc -dumpversion)"
  s+=" cmake=[${CMAKE_COMMON[*]}] args=[$*]"
  for d in "${deps[@]}"; do s+=" dep:${STAMP[$d]}"; done
  STAMP[$name]=$(printf '%s' "$s" | sha256sum | cut -c1-16)
  printf '%s\n' "$s" >"$WORK/$name.stamp.want"
}

up_to_date() { [ -f "$STAMPS/$1.stamp" ] && [ "$(cat "$STAMPS/$1.stamp")" = "${STAMP[$1]}" ]; }
mark_built() {
  mkdir -p "$STAMPS"
  echo "${STAMP[$1]}" >"$STAMPS/$1.stamp"
  cp "$WORK/$1.stamp.want" "$STAMPS/$1.recipe"
}

declare -A TOOK
timed() {
  local name=$1
  shift
  if up_to_date "$name"; then
    TOOK[$name]="up to date"
    return 0
  fi
  local t0 ms
  t0=$(date +%s%N)
  log "building $name ($(source_version "${PKG[$name]}"))"
  "$@" >"$WORK/$name.log" 2>&1 || { tail -n 40 "$WORK/$name.log" >&2; die "$name failed (full log: $WORK/$name.log)"; }
  ms=$((($(date +%s%N) - t0) / 1000000))
  TOOK[$name]="$((ms / 1000)).$((ms % 1000 / 100)) s"
  mark_built "$name"
  log "$name built in ${TOOK[$name]}"
}

# --- recipes ------------------------------------------------------------------------------------

CMAKE_COMMON=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_C_FLAGS_RELEASE=$OPT -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELEASE=$OPT -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX="$PREFIX"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_PREFIX_PATH="$PREFIX"
  -DCMAKE_FIND_ROOT_PATH="$PREFIX"
  -DBUILD_SHARED_LIBS=OFF
)

# CMake project: configure with emcmake in a fresh build directory, build, install.
cmake_build() {
  local name=$1 pkg=$2
  shift 2
  local src build
  src=$(unpack "$pkg")
  build=$WORK/build/$name
  rm -rf "$build"
  emcmake cmake -S "$src" -B "$build" "${CMAKE_COMMON[@]}" "$@"
  cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# The add-ons' package files, as installed, offer only NAME::NAME-static under emscripten, and
# SDL2_image's asks for libjpeg and libpng even with its bundled stb back end. Appended to each: the
# plain NAME::NAME target the desktop build links (so the game's CMake is the same on both), and for
# SDL2_ttf the zlib that this freetype was built with.
addon_config_fix() {
  local name=$1 config=$PREFIX/lib/cmake/$1/$1Config.cmake
  [ -f "$config" ] || die "no $config"
  if [ "$name" = SDL2_image ]; then
    sed -i -e 's/^\(if(SDL2IMAGE_\(JPG\|PNG\) AND NOT SDL2IMAGE_VENDORED\)/\1 AND NOT SDL2IMAGE_BACKEND_STB/' "$config"
  fi
  cat >>"$config" <<EOC

# Added by fourinarow's scripts/build-web-deps.sh for the static emscripten build.
if(TARGET $name::$name-static AND NOT TARGET $name::$name)
  add_library($name::$name INTERFACE IMPORTED)
  set_target_properties($name::$name PROPERTIES INTERFACE_LINK_LIBRARIES $name::$name-static)
endif()
EOC
  if [ "$name" = SDL2_ttf ]; then
    cat >>"$config" <<'EOC'
if(TARGET Freetype::Freetype)
  find_dependency(ZLIB)
  set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
endif()
EOC
  fi
}

addon_build() {
  cmake_build "$@"
  addon_config_fix "$1"
}

zlib_build() {
  local src
  src=$(unpack zlib)
  cd "$src"
  CFLAGS="$OPT" emconfigure ./configure --static --prefix="$PREFIX" --libdir="$PREFIX/lib"
  emmake make -j "$JOBS" libz.a
  emmake make install
}

declare -A PKG=(
  [zlib]=zlib [freetype]=freetype [SDL2]=libsdl2 [SDL2_ttf]=libsdl2-ttf
  [SDL2_image]=libsdl2-image [SDL2_mixer]=libsdl2-mixer [protobuf]=protobuf
)

FREETYPE_ARGS=(-DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON
  -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON)
# Threads off: SDL's timers and audio have single-threaded emscripten back ends.
SDL2_ARGS=(-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF)
SDL2_TTF_ARGS=(-DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF)
SDL2_IMAGE_ARGS=(-DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_SVG=ON
  -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF
  -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF)
SDL2_MIXER_ARGS=(-DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF
  -DSDL2MIXER_CMD=OFF -DSDL2MIXER_WAVE=ON -DSDL2MIXER_VORBIS=STB
  -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF
  -DSDL2MIXER_OPUS=OFF)
PROTOBUF_ARGS=(-Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_CONFORMANCE=OFF
  -Dprotobuf_BUILD_EXAMPLES=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_BUILD_LIBPROTOC=OFF
  -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_BUILD_SHARED_LIBS=OFF -Dprotobuf_INSTALL=ON)

# --- main ---------------------------------------------------------------------------------------

mkdir -p "$WORK"
T_ALL=$SECONDS
fetch_sources

# The host protoc generates the code the page's protobuf-lite runs: their versions must agree.
PROTO_VERSION=$(source_version protobuf)
PROTO_UPSTREAM=${PROTO_VERSION%%-*}
if command -v protoc >/dev/null; then
  HOST_PROTOC=$(protoc --version | awk '{print $2}')
  if [ "$HOST_PROTOC" = "$PROTO_UPSTREAM" ]; then
    log "host protoc $HOST_PROTOC matches protobuf-lite $PROTO_UPSTREAM"
  else
    die "host protoc is $HOST_PROTOC but protobuf-lite is $PROTO_UPSTREAM: generated code would not match"
  fi
else
  log "warning: no host protoc (apt-get install protobuf-compiler); it must be $PROTO_UPSTREAM"
fi

make_stamp zlib zlib -- configure --static
make_stamp freetype freetype zlib -- "${FREETYPE_ARGS[@]}"
make_stamp SDL2 libsdl2 -- "${SDL2_ARGS[@]}"
ADDON_FIX=$(declare -f addon_config_fix | sha256sum | cut -c1-16)
make_stamp SDL2_ttf libsdl2-ttf SDL2 freetype -- "${SDL2_TTF_ARGS[@]}" "fix=$ADDON_FIX"
make_stamp SDL2_image libsdl2-image SDL2 -- "${SDL2_IMAGE_ARGS[@]}" "fix=$ADDON_FIX"
make_stamp SDL2_mixer libsdl2-mixer SDL2 -- "${SDL2_MIXER_ARGS[@]}" "fix=$ADDON_FIX"
make_stamp protobuf protobuf -- "${PROTOBUF_ARGS[@]}"

timed zlib zlib_build
timed freetype cmake_build freetype freetype "${FREETYPE_ARGS[@]}"
timed SDL2 cmake_build SDL2 libsdl2 "${SDL2_ARGS[@]}"
timed SDL2_ttf addon_build SDL2_ttf libsdl2-ttf "${SDL2_TTF_ARGS[@]}"
timed SDL2_image addon_build SDL2_image libsdl2-image "${SDL2_IMAGE_ARGS[@]}"
timed SDL2_mixer addon_build SDL2_mixer libsdl2-mixer "${SDL2_MIXER_ARGS[@]}"
timed protobuf cmake_build protobuf protobuf "${PROTOBUF_ARGS[@]}"

# Nothing may have been built for threads: one -pthread object makes the whole page need
# SharedArrayBuffer and cross-origin isolation.
if grep -rlE -- '-pthread|-sUSE_PTHREADS' "$PREFIX/lib/cmake" "$PREFIX/lib/pkgconfig" 2>/dev/null | grep -q .; then
  die "an installed package file asks for -pthread: $(grep -rlE -- '-pthread|-sUSE_PTHREADS' "$PREFIX/lib/cmake" "$PREFIX/lib/pkgconfig" | head -n 3)"
fi

log "done in $((SECONDS - T_ALL)) s; prefix $PREFIX"
for name in zlib freetype SDL2 SDL2_ttf SDL2_image SDL2_mixer protobuf; do
  printf '  %-11s %-22s %s\n' "$name" "$(source_version "${PKG[$name]}")" "${TOOK[$name]}"
done
cat <<EOF
Use: emcmake cmake ... -DCMAKE_PREFIX_PATH=$PREFIX -DCMAKE_FIND_ROOT_PATH=$PREFIX
  find_package(SDL2 CONFIG)       SDL2::SDL2
  find_package(SDL2_ttf CONFIG)   SDL2_ttf::SDL2_ttf (brings freetype and zlib)
  find_package(SDL2_image CONFIG) SDL2_image::SDL2_image
  find_package(SDL2_mixer CONFIG) SDL2_mixer::SDL2_mixer
  find_package(Protobuf)          protobuf::libprotobuf-lite, protobuf_generate() with the host protoc
  find_package(ZLIB)              ZLIB::ZLIB
  or the .a files in $PREFIX/lib with -I$PREFIX/include -I$PREFIX/include/SDL2
EOF
