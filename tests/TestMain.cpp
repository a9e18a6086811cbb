// The main function of every test program: the test environment, then GoogleTest.
//
// The variables below point the tests at the build's programs and the source tree's assets and keep
// SDL away from real displays and sound cards. A value already in the environment wins.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("FOURINAROW_BIN_DIR", FOURINAROW_TEST_BIN_DIR, 0);
  setenv("FOURINAROW_ASSET_DIR", FOURINAROW_TEST_ASSET_DIR, 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
