// The helpers' edge cases as tables (shuffle, URL test, dictionary walk, truncation, word spacing,
// opacity), and the delayed call's ownership on a virtual clock.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/widgets/Widgets.h"
#include "services/ExtensionUtils.h"

namespace fourinarow {
namespace {

// Covers the sizes with nothing to swap first, then measures the spread of results for two and
// three elements.
TEST(ExtensionUtilsTest, ShuffleKeepsTheElementsAndDrawsEveryOrderAlike) {
  std::vector<int> empty, one{7};
  ExtensionUtils::Shuffle(empty);
  ExtensionUtils::Shuffle(one);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(one, std::vector<int>{7});

  // A fixed seed makes the draws repeat from run to run, so the statistical bounds below cannot
  // fail by chance now and then.
  ExtensionUtils::rng().seed(5);
  int swapped = 0;
  const int trials = 20000;
  for (int i = 0; i < trials; ++i) {
    std::vector<int> two{1, 2};
    ExtensionUtils::Shuffle(two);
    // The comparison adds 1 for each swapped pair. An even shuffle swaps about 10000 of 20000, and
    // the tolerance of 0.02 allows 400 either way.
    swapped += two[0] == 2;
  }
  EXPECT_NEAR(swapped / static_cast<double>(trials), 0.5, 0.02);

  std::map<std::vector<int>, int> orders;
  for (int i = 0; i < 6000; ++i) {
    std::vector<int> three{1, 2, 3};
    ExtensionUtils::Shuffle(three);
    ++orders[three];
  }
  // An order that never came up has no entry in the map, so the loop below would not notice it.
  // With six present, each is expected about 1000 times in 6000 and may differ by 150.
  ASSERT_EQ(orders.size(), 6u);
  for (const auto& [order, count] : orders) EXPECT_NEAR(count / 6000.0, 1.0 / 6, 0.025);
}

TEST(ExtensionUtilsTest, OnlyWellFormedAbsoluteURLsAreValid) {
  struct Case {
    const char* url;
    bool valid;
  };
  // Some rules depend on the scheme: http needs slashes and a host, while mailto needs neither and
  // file may leave the host empty. Bad ports, spaces, broken percent escapes and a scheme that
  // starts with a digit are refused. The drive path is refused although its "C:" has the form of a
  // one-letter scheme.
  for (Case c : {Case{"", false}, Case{"word", false}, Case{"/relative/path", false}, Case{"../up", false},
                 Case{"page.html?x=1", false}, Case{"http://", false}, Case{"https://example.org", true},
                 Case{"https://example.org/a/b?c=d#e", true}, Case{"http://127.0.0.1:7350/", true},
                 Case{"http://host:port/", false}, Case{"http://exa mple.org", false}, Case{"http://a.org/%zz", false},
                 Case{"http://a.org/%20", true}, Case{"mailto:someone@example.org", true}, Case{"file:///tmp/x", true},
                 Case{"market://details?id=com.fourinarow.game", true}, Case{"1http://a.org", false},
                 Case{"http:no-slashes", false}, Case{"http://[::1]:80/", true}, Case{"C:\\games", false}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ExtensionUtils::IsValidURL(c.url), c.valid);
  }
}

// std::map iterates by key, so the walk gives a, b, c although b was inserted first.
TEST(ExtensionUtilsTest, ForEachVisitsEveryEntryInOrderAndLetsExceptionsThrough) {
  std::map<std::string, int> scores{{"b", 2}, {"a", 1}, {"c", 3}};
  std::string seen;
  ExtensionUtils::ForEach(scores, [&](const std::string& key, int value) { seen += key + std::to_string(value); });
  EXPECT_EQ(seen, "a1b2c3");
  int visited = 0;
  EXPECT_THROW(ExtensionUtils::ForEach(scores,
                                       [&](const std::string& key, int) {
                                         ++visited;
                                         if (key == "b") throw std::runtime_error("stop");
                                       }),
               std::runtime_error);
  // The exception leaves at the second key, so a and b were visited and c was not.
  EXPECT_EQ(visited, 2);
}

// Lengths are counted in UTF-16 units, not bytes: é and 日 count as 1, and the emoji as 2. Cutting
// "a😀b" to 2 would split the emoji, so it is dropped whole and "a" remains; 3 keeps it.
TEST(ExtensionUtilsTest, TruncateCountsCharactersNotBytes) {
  struct Case {
    std::string value;
    int maxLength;
    std::string expected;
  };
  // An empty text comes back empty even for a length of -4. The range check matters once there is
  // something to cut, as the last expectation shows.
  for (const Case& c : {Case{"abcdef", 3, "abc"}, Case{"abcdef", 6, "abcdef"}, Case{"abcdef", 60, "abcdef"},
                        Case{"abcdef", 0, ""}, Case{"", 0, ""}, Case{"", -4, ""}, Case{"héllo", 2, "hé"},
                        Case{"日本語", 2, "日本"}, Case{"a😀b", 2, "a"}, Case{"a😀b", 3, "a😀"}}) {
    SCOPED_TRACE(c.value + " to " + std::to_string(c.maxLength));
    EXPECT_EQ(ExtensionUtils::Truncate(c.value, c.maxLength), c.expected);
  }
  EXPECT_THROW(ExtensionUtils::Truncate("abc", -1), std::out_of_range);
}

TEST(ExtensionUtilsTest, SpacesGoBeforeInnerCapitals) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A capital gets a space unless it comes first or already follows one, so "Player Vs" stays as
  // it is. Neighbouring capitals are split as well ("A I"), and accented capitals count as
  // capitals.
  for (Case c : {Case{"", ""}, Case{"A", "A"}, Case{"OnlinePrivate", "Online Private"}, Case{"PlayerVsAI", "Player Vs A I"},
                 Case{"Player Vs", "Player Vs"}, Case{"lowerStart", "lower Start"}, Case{"ÉtéÀParis", "Été À Paris"},
                 Case{"ABC", "A B C"}, Case{"x1Y", "x1 Y"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExtensionUtils::AddSpacesForCamelCase(c.text), c.expected);
  }
}

TEST(ExtensionUtilsTest, SetTransparencyChangesOnlyTheAlpha) {
  Engine engine;
  auto* image = GameObject::Create("Picture")->AddComponent<Image>();
  image->color = Color(0.2f, 0.4f, 0.6f, 1);
  ExtensionUtils::SetTransparency(image, 0);
  EXPECT_EQ(image->color, Color(0.2f, 0.4f, 0.6f, 0));
  ExtensionUtils::SetTransparency(image, 0.5f);
  // 0.5 has an exact float value, so plain equality is enough.
  EXPECT_EQ(image->color.a, 0.5f);
  ExtensionUtils::SetTransparency(nullptr, 0.5f);  // nothing happens
}

// Gives each test its own engine and clock, a bare component as owner, and a callback that counts
// its runs.
class InvokeDelayedTest : public ::testing::Test {
 protected:
  class Owner : public Component {};
  Owner* MakeOwner() { return GameObject::Create("Owner")->AddComponent<Owner>(); }
  Engine engine;
  int calls = 0;
  std::function<void()> count = [this] { ++calls; };
};

TEST_F(InvokeDelayedTest, RunsOnceAfterItsDelayAndNeverInsideTheRequest) {
  Owner* owner = MakeOwner();
  ExtensionUtils::InvokeDelayed(owner, count, 2.0f);
  EXPECT_EQ(calls, 0);
  // 1.95 and then 0.1 seconds put the two checks on either side of the 2-second mark, at 1.95 and
  // 2.05.
  engine.Advance(1.95);
  EXPECT_EQ(calls, 0);
  engine.Advance(0.1);
  EXPECT_EQ(calls, 1);
  engine.Advance(5.0);
  EXPECT_EQ(calls, 1) << "once";
  // Even a delay of 0 waits for a later frame.
  ExtensionUtils::InvokeDelayed(owner, count, 0.0f);
  EXPECT_EQ(calls, 1);
  engine.Step(0.016f);
  EXPECT_EQ(calls, 2);
}

TEST_F(InvokeDelayedTest, CallsAreIndependentOfEachOther) {
  Owner* owner = MakeOwner();
  std::vector<int> order;
  // Requested first but due last. The order 1, 2 shows that each call keeps its own time and does
  // not queue behind earlier requests.
  ExtensionUtils::InvokeDelayed(owner, [&] { order.push_back(2); }, 0.2f);
  ExtensionUtils::InvokeDelayed(owner, [&] { order.push_back(1); }, 0.1f);
  ExtensionUtils::InvokeDelayed(owner, nullptr, 0.1f);  // an empty callback is harmless
  engine.Advance(0.5);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A waiting call is cancelled for good once its owner is destroyed or inactive, and activating the
// owner again does not bring it back. An owner that is already inactive at the request gets no
// call later either.
TEST_F(InvokeDelayedTest, BelongsToItsOwner) {
  struct Case {
    const char* name;
    std::function<void(Owner*)> before;  // done to the owner before the request
    std::function<void(Owner*)> during;  // done while the call waits
    int expectedCalls;
  };
  const std::vector<Case> cases = {
      {"a live owner", nullptr, nullptr, 1},
      {"destroyed while waiting", nullptr, [](Owner* o) { GameObject::Destroy(o->gameObject()); }, 0},
      {"deactivated while waiting", nullptr, [](Owner* o) { o->gameObject()->SetActive(false); }, 0},
      {"deactivated and active again before the time", nullptr,
       [](Owner* o) {
         o->gameObject()->SetActive(false);
         o->gameObject()->SetActive(true);
       },
       0},
      {"the owner's parent deactivated", nullptr,
       [](Owner* o) {
         GameObject* parent = GameObject::Create("Parent");
         o->gameObject()->SetParent(parent);
         parent->SetActive(false);
       },
       0},
      {"an inactive owner at the request", [](Owner* o) { o->gameObject()->SetActive(false); },
       [](Owner* o) { o->gameObject()->SetActive(true); }, 0},
      {"an owner being destroyed at the request", [](Owner* o) { GameObject::Destroy(o->gameObject()); }, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    Owner* owner = MakeOwner();
    if (c.before) c.before(owner);
    ExtensionUtils::InvokeDelayed(owner, count, 1.0f);
    // The change is made half-way through the 1-second delay, and the clock then runs to 1.5, past
    // the time the call would have been due.
    engine.Advance(0.5);
    if (c.during) c.during(owner);
    engine.Advance(1.0);
    EXPECT_EQ(calls, c.expectedCalls);
  }
  // No owner at all: dropped at once.
  ExtensionUtils::InvokeDelayed(static_cast<Component*>(nullptr), count, 0.1f);
  Ref<Component> gone;
  ExtensionUtils::InvokeDelayed(gone, count, 0.1f);
  engine.Advance(0.5);
  // The last row of the table leaves calls at 0, so this reads the two requests without an owner
  // alone.
  EXPECT_EQ(calls, 0);
}

// Three calls fall due in the same frame. The first destroys its owner, which must cancel that
// owner's second call although its time has come, and must leave the other owner's call to run:
// one count in all.
TEST_F(InvokeDelayedTest, ACallbackMayDestroyItsOwnerWithoutHarmingTheOtherCalls) {
  Owner* owner = MakeOwner();
  Owner* other = MakeOwner();
  ExtensionUtils::InvokeDelayed(owner, [owner] { GameObject::Destroy(owner->gameObject()); }, 0.1f);
  ExtensionUtils::InvokeDelayed(owner, count, 0.1f);  // due in the same frame, after its owner went
  ExtensionUtils::InvokeDelayed(other, count, 0.1f);
  engine.Advance(0.3);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace fourinarow
