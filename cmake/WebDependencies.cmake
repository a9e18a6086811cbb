# The web build's outside libraries (emcmake cmake -DFOURINAROW_WEB_DEPS=PREFIX): SDL2 and its add-ons,
# freetype, zlib and protobuf-lite built for WebAssembly by scripts/build-web-deps.sh into PREFIX, and
# the header-only libraries (nlohmann/json, CLI11) from the host's Debian packages. The host's protoc
# generates the protocol's code (its version is the one protobuf-lite was built from).
#
# NOTE: the host's /usr/include cannot be on the compiler's path (its C library headers would replace
# emscripten's), so the header-only libraries are reached through a folder of links to them alone.
set(FOURINAROW_WEB_DEPS "${PROJECT_SOURCE_DIR}/build-web/deps" CACHE PATH "the web libraries' prefix")
if(NOT EXISTS "${FOURINAROW_WEB_DEPS}/lib/libSDL2.a")
  message(FATAL_ERROR "No web libraries in ${FOURINAROW_WEB_DEPS}: run scripts/build-web-deps.sh first")
endif()
list(APPEND CMAKE_PREFIX_PATH "${FOURINAROW_WEB_DEPS}")
list(APPEND CMAKE_FIND_ROOT_PATH "${FOURINAROW_WEB_DEPS}")

set(_hostHeaders "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_hostHeaders}")
foreach(_dir nlohmann CLI)
  if(NOT EXISTS "${_hostHeaders}/${_dir}")
    file(CREATE_LINK "/usr/include/${_dir}" "${_hostHeaders}/${_dir}" SYMBOLIC)
  endif()
endforeach()

# NOTE: clang 14 with emscripten's libc++ needs the whole of nlohmann/json.hpp wherever a header uses
# the types json_fwd.hpp declares (std::optional<json> and vectors of it are instantiated early), so
# the web build includes it in every C++ file.
include_directories(SYSTEM "${_hostHeaders}")
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include nlohmann/json.hpp>")

# Imported targets under the names the desktop's packages give, so the libraries' CMake files stay one.
function(_fourinarow_web_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;INCLUDES;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(_libs "")
  foreach(_lib IN LISTS ARG_LIBS)
    list(APPEND _libs "${FOURINAROW_WEB_DEPS}/lib/${_lib}")
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_LINK_LIBRARIES "${_libs}"
    INTERFACE_INCLUDE_DIRECTORIES "${ARG_INCLUDES}"
    INTERFACE_COMPILE_OPTIONS "${ARG_OPTIONS}")
endfunction()

_fourinarow_web_library(nlohmann_json::nlohmann_json INCLUDES "${_hostHeaders}")
_fourinarow_web_library(CLI11::CLI11 INCLUDES "${_hostHeaders}")
_fourinarow_web_library(Threads::Threads)
_fourinarow_web_library(SDL2::SDL2 LIBS libSDL2.a INCLUDES "${FOURINAROW_WEB_DEPS}/include/SDL2")
_fourinarow_web_library(SDL2_ttf::SDL2_ttf LIBS libSDL2_ttf.a libfreetype.a libz.a
                        INCLUDES "${FOURINAROW_WEB_DEPS}/include/SDL2")
_fourinarow_web_library(SDL2_image::SDL2_image LIBS libSDL2_image.a INCLUDES "${FOURINAROW_WEB_DEPS}/include/SDL2")
_fourinarow_web_library(SDL2_mixer::SDL2_mixer LIBS libSDL2_mixer.a INCLUDES "${FOURINAROW_WEB_DEPS}/include/SDL2")
_fourinarow_web_library(ZLIB::ZLIB LIBS libz.a INCLUDES "${FOURINAROW_WEB_DEPS}/include")
_fourinarow_web_library(protobuf::libprotobuf-lite LIBS libprotobuf-lite.a INCLUDES "${FOURINAROW_WEB_DEPS}/include")

# protobuf_generate() with the host's compiler.
find_program(Protobuf_PROTOC_EXECUTABLE protoc PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_executable(protobuf::protoc IMPORTED)
set_target_properties(protobuf::protoc PROPERTIES IMPORTED_LOCATION "${Protobuf_PROTOC_EXECUTABLE}")
include(FindProtobuf)  # for protobuf_generate(); its library search finds nothing for wasm, as meant

set(FOURINAROW_BUILD_TESTS OFF)
set(FOURINAROW_BUILD_BENCH OFF)
