# One helper registers every test program with CTest.
#
#   fourinarow_add_test(board_test SOURCES board/FourInARowTest.cpp LIBS fourinarow::board LABELS unit)
#
# LABELS: "unit" (the default) or "integration" (tests that start real processes). ./test.sh runs both
# kinds in the optimised build and again in the sanitizer build.
# Every test program starts in tests/TestMain.cpp, which sets SDL_VIDEODRIVER=offscreen,
# SDL_AUDIODRIVER=dummy, FOURINAROW_BIN_DIR (the build's bin folder) and FOURINAROW_ASSET_DIR (the
# source tree's assets) unless the environment already has them, and resets the process-wide state
# (ResetProcessState) before and after every test. NO_ENGINE: a test of code that knows no engine
# (the rules core, the command-line helper); its program links no game library beyond its LIBS.
# FILTER: only the program's tests that match (a gtest filter). SERIAL: they run with no other test
# beside them (wall-clock races that a loaded machine would lose). POSTGRES: the program's tests use
# the run's throwaway PostgreSQL cluster (tests/support/PgCluster.h): they require the CTest fixture
# postgres_cluster, whose set-up test starts it and whose clean-up test stops it, and find it through
# the file $FOURINAROW_PG_CLUSTER names.
set(FOURINAROW_PG_CLUSTER_FILE "${PROJECT_BINARY_DIR}/postgres-test-cluster.txt")
# The shared main function of the test programs, as a library.
function(_fourinarow_test_main target)
  add_library(${target} STATIC ${PROJECT_SOURCE_DIR}/tests/TestMain.cpp)
  target_link_libraries(${target} PUBLIC GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    FOURINAROW_TEST_BIN_DIR="${PROJECT_BINARY_DIR}/bin"
    FOURINAROW_TEST_ASSET_DIR="${FOURINAROW_ASSET_DIR}")
  fourinarow_warnings(${target})
endfunction()

function(fourinarow_add_test name)
  cmake_parse_arguments(ARG "NO_ENGINE;SERIAL;POSTGRES" "TIMEOUT;FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT TARGET fourinarow_test_main)
    _fourinarow_test_main(fourinarow_test_main)
    target_link_libraries(fourinarow_test_main PUBLIC fourinarow::platform)
    _fourinarow_test_main(fourinarow_test_main_pure)
    target_compile_definitions(fourinarow_test_main_pure PRIVATE FOURINAROW_TEST_NO_ENGINE)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_NO_ENGINE)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} fourinarow_test_main_pure)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} fourinarow_test_main)
  endif()
  fourinarow_warnings(${name})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER "${ARG_FILTER}")
  endif()
  set(serial)
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  set(postgres)
  if(ARG_POSTGRES)
    set(postgres FIXTURES_REQUIRED postgres_cluster ENVIRONMENT "FOURINAROW_PG_CLUSTER=${FOURINAROW_PG_CLUSTER_FILE}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    ${filter}
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${serial} ${postgres})
endfunction()
