# Every outside library, found once for the whole tree. Debian 12 packages; see ./scripts/install-deps.sh.
# The web build (emscripten) has its own list: cmake/WebDependencies.cmake.
if(EMSCRIPTEN)
  include(WebDependencies)
  return()
endif()
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED CONFIG)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)   # the server's gzip copies of the web game's files
find_package(PostgreSQL REQUIRED)   # libpq: the server's PostgreSQL storage
find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
find_package(SDL2_image REQUIRED CONFIG)
find_package(SDL2_mixer REQUIRED CONFIG)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)   # carries mandatory -D flags
find_package(OpenSSL REQUIRED)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet>=1.3.17)   # the realtime rooms, both ends
find_package(Protobuf REQUIRED)   # protocol/realtime.proto
find_package(CLI11 CONFIG REQUIRED)   # header only: CLI11::CLI11
# Optional: the windowed game's desktop notifications (without it an invitation that arrives while the
# window is in the background is only logged).
pkg_check_modules(LIBNOTIFY IMPORTED_TARGET libnotify)

option(FOURINAROW_BUILD_TESTS "Build the tests" ${PROJECT_IS_TOP_LEVEL})
option(FOURINAROW_BUILD_BENCH "Build the benchmarks" ${PROJECT_IS_TOP_LEVEL})
if(FOURINAROW_BUILD_TESTS)
  find_package(GTest REQUIRED CONFIG)
  include(GoogleTest)
endif()
if(FOURINAROW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
