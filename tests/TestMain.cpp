// The main function of every test program: the test environment, then GoogleTest.
//
// The variables below point the tests at the build's programs and the source tree's assets and keep
// SDL away from real displays and sound cards. A value already in the environment wins.
// Every test starts and ends with the process-wide state reset (ResetProcessState): the device's
// facts, the preference store, the log, the random seed, the run's state, listeners and singletons.
// Built with FOURINAROW_TEST_NO_ENGINE for the tests of code that knows no engine (the rules, the
// command-line helper): those programs then link nothing of the game.
#include <gtest/gtest.h>

#include <cstdlib>

#ifndef FOURINAROW_TEST_NO_ENGINE
#include "platform/ProcessState.h"

namespace {
// NOTE: gtest calls OnTestStart before it builds the test's fixture and OnTestEnd after it has
// destroyed it, so no scene object is alive when the state is reset.
class CleanProcessState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { fourinarow::ResetProcessState(); }
  void OnTestEnd(const ::testing::TestInfo&) override { fourinarow::ResetProcessState(); }
};
}  // namespace
#endif

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("FOURINAROW_BIN_DIR", FOURINAROW_TEST_BIN_DIR, 0);
  setenv("FOURINAROW_ASSET_DIR", FOURINAROW_TEST_ASSET_DIR, 0);
  ::testing::InitGoogleTest(&argc, argv);
#ifndef FOURINAROW_TEST_NO_ENGINE
  ::testing::UnitTest::GetInstance()->listeners().Append(new CleanProcessState);
#endif
  return RUN_ALL_TESTS();
}
