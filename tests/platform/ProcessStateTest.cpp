// The registry of process-wide state: the order the resets run in, the scopes, one entry per owner.
#include "platform/ProcessState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fourinarow {
namespace {

std::vector<std::string> gCalls;

void ResetTopB() { gCalls.push_back("test.b (top)"); }
void ResetTopA() { gCalls.push_back("test.a (top)"); }
void ResetBottomHost() { gCalls.push_back("test.c (bottom, host)"); }

// Registered in an order unlike the one they run in; the second "test.a" is the same owner again.
const ProcessState::Registrar gB{"test.b", StateLayer::SCENE + 1, StateScope::Run, &ResetTopB};
const ProcessState::Registrar gC{"test.c", -1, StateScope::Host, &ResetBottomHost};
const ProcessState::Registrar gA{"test.a", StateLayer::SCENE + 1, StateScope::Run, &ResetTopA};
const ProcessState::Registrar gAAgain{"test.a", StateLayer::SCENE + 1, StateScope::Run, &ResetTopA};

std::vector<std::string> TestCalls() {
  std::vector<std::string> out;
  for (const std::string& c : gCalls)
    if (c.rfind("test.", 0) == 0) out.push_back(c);
  return out;
}

TEST(ProcessStateRegistry, ResetsRunTopLayerFirstThenByNameOncePerOwner) {
  gCalls.clear();
  ResetProcessState();
  EXPECT_EQ(TestCalls(), (std::vector<std::string>{"test.a (top)", "test.b (top)", "test.c (bottom, host)"}));
  std::vector<ProcessState::Entry> entries = ProcessState::Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().name, "test.a");
  EXPECT_EQ(entries.back().name, "test.c");
}

TEST(ProcessStateRegistry, AScopedResetRunsOnlyThatScope) {
  gCalls.clear();
  ProcessState::Reset(StateScope::Run);
  EXPECT_EQ(TestCalls(), (std::vector<std::string>{"test.a (top)", "test.b (top)"}));
  gCalls.clear();
  ProcessState::Reset(StateScope::Host);
  EXPECT_EQ(TestCalls(), (std::vector<std::string>{"test.c (bottom, host)"}));
}

}  // namespace
}  // namespace fourinarow
