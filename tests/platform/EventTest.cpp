// Static multicast events: subscription lifetime and changes during a raise.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Event.h"

namespace fourinarow {
namespace {

TEST(EventTest, RaiseWithoutListenersDoesNothing) {
  Event<int> event;
  EXPECT_FALSE(event.HasListeners());
  event.Raise(1);
}

TEST(EventTest, SubscriptionEndsWithItsValue) {
  Event<int> event;
  std::vector<int> seen;
  {
    Subscription s = event.Subscribe([&](int v) { seen.push_back(v); });
    event.Raise(1);
    EXPECT_TRUE(event.HasListeners());
  }
  event.Raise(2);
  EXPECT_EQ(seen, std::vector<int>{1});
  EXPECT_FALSE(event.HasListeners());
}

TEST(EventTest, ListenerMayUnsubscribeItselfAndOthersDuringRaise) {
  Event<> event;
  int first = 0, second = 0, added = 0;
  Subscription a, b, c;
  a = event.Subscribe([&] {
    ++first;
    a.Reset();  // itself
    b.Reset();  // a later listener: not called any more in this raise
    c = event.Subscribe([&] { ++added; });  // added during the raise: not called by it
  });
  b = event.Subscribe([&] { ++second; });
  event.Raise();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(added, 0);
  event.Raise();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(added, 1);
}

TEST(EventTest, MovedSubscriptionKeepsListening) {
  Event<int> event;
  int total = 0;
  Subscription outer;
  {
    Subscription inner = event.Subscribe([&](int v) { total += v; });
    outer = std::move(inner);
  }
  event.Raise(5);
  EXPECT_EQ(total, 5);
  outer.Reset();
  outer.Reset();
  event.Raise(5);
  EXPECT_EQ(total, 5);
}

}  // namespace
}  // namespace fourinarow
