# One helper registers every test program with CTest.
#
#   fourinarow_add_test(board_test SOURCES board/FourInARowTest.cpp LIBS fourinarow::board LABELS unit)
#
# LABELS: "unit" tests also run under the sanitizer build; "integration" tests start real servers.
function(fourinarow_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  fourinarow_warnings(${name})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;FOURINAROW_BIN_DIR=${PROJECT_BINARY_DIR}/bin;FOURINAROW_ASSET_DIR=${FOURINAROW_ASSET_DIR}")
endfunction()
