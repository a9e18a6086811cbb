// KeepAlive on a virtual clock: when the owner's ping is due, when the silence is the lost
// connection (the keep-alive over all time, the silence limit over the time the owner listened), and
// the round-trip estimate.
#include "platform/net/KeepAlive.h"

#include <gtest/gtest.h>

#include <vector>

namespace fourinarow::net {
namespace {

TEST(KeepAliveTest, APingIsDueOnlyAfterAFullIntervalWithoutSending) {
  KeepAlive keepAlive;
  keepAlive.Start(10000);
  EXPECT_FALSE(keepAlive.PingDue(10999, 1000));
  EXPECT_TRUE(keepAlive.PingDue(11000, 1000));
  keepAlive.Heard(11500);  // hearing is not sending
  EXPECT_TRUE(keepAlive.PingDue(11500, 1000));
  keepAlive.Sent(11500);
  EXPECT_FALSE(keepAlive.PingDue(12499, 1000));
  EXPECT_TRUE(keepAlive.PingDue(12500, 1000));
}

TEST(KeepAliveTest, TheConnectionIsLostAfterTheKeepAliveWithoutHearing) {
  KeepAlive keepAlive;
  keepAlive.Start(0);
  EXPECT_FALSE(keepAlive.Lost(29999, 30000));
  EXPECT_TRUE(keepAlive.Lost(30000, 30000));
  keepAlive.Heard(20000);
  keepAlive.Sent(45000);  // sending (pinging) does not keep a silent server's connection
  EXPECT_FALSE(keepAlive.Lost(49999, 30000));
  EXPECT_TRUE(keepAlive.Lost(50000, 30000));
  // A shorter keep-alive set meanwhile applies to the silence so far.
  EXPECT_TRUE(keepAlive.Lost(22000, 2000));
}

TEST(KeepAliveTest, TheSilenceLimitCountsOnlyTheTimeTheOwnerListened) {
  // The owner services the link at `services` (one frame apart unless a gap shows a pause), the
  // server was last heard at `heard`; is the 5 s silence limit reached at `at`?
  struct Case {
    const char* name;
    std::vector<uint64_t> services;
    uint64_t heard;
    uint64_t at;
    bool silent;
  };
  auto frames = [](uint64_t from, uint64_t to) {
    std::vector<uint64_t> times;
    for (uint64_t t = from; t <= to; t += 16) times.push_back(t);
    return times;
  };
  auto join = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"listened all along, just short of the limit", frames(0, 4999), 0, 4999, false},
      {"listened all along, at the limit", frames(0, 5000), 0, 5000, true},
      {"heard meanwhile: counted from the last word", frames(0, 7000), 2500, 7000, false},
      {"heard meanwhile, then the limit again", frames(0, 7500), 2500, 7500, true},
      {"frames a second apart are still listening", {0, 1000, 2000, 3000, 4000, 5000}, 0, 5000, true},
      {"a pause of 10 s: counted again from its end", join({0}, frames(10000, 14000)), 0, 14000, false},
      {"after the pause the limit still comes", join({0}, frames(10000, 15000)), 0, 15000, true},
      {"a pause then a word, the later of the two counts", join(frames(0, 100), frames(3000, 9000)), 4000, 8999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepAlive keepAlive;
    keepAlive.Start(0);
    if (c.heard > 0) keepAlive.Heard(c.heard);
    for (uint64_t t : c.services) keepAlive.Serviced(t);
    EXPECT_EQ(keepAlive.Silent(c.at, 5000), c.silent);
  }
}

TEST(KeepAliveTest, APauseDoesNotStretchTheKeepAlive) {
  // The keep-alive bounds the whole silence, the owner's pauses included (an app in the background).
  KeepAlive keepAlive;
  keepAlive.Start(0);
  keepAlive.Serviced(19000);
  EXPECT_FALSE(keepAlive.Silent(19000, 5000));
  EXPECT_FALSE(keepAlive.Lost(19999, 20000));
  EXPECT_TRUE(keepAlive.Lost(20000, 20000));
  // A new connection starts listening afresh.
  keepAlive.Start(30000);
  EXPECT_FALSE(keepAlive.Silent(34999, 5000));
  EXPECT_TRUE(keepAlive.Silent(35000, 5000));
}

TEST(KeepAliveTest, AClockThatGoesBackIsNoSilence) {
  KeepAlive keepAlive;
  keepAlive.Start(5000);
  EXPECT_FALSE(keepAlive.PingDue(1000, 1000));
  EXPECT_FALSE(keepAlive.Lost(1000, 2000));
  keepAlive.Serviced(500);
  EXPECT_FALSE(keepAlive.Silent(1000, 2000));
}

TEST(KeepAliveTest, TheRoundTripStartsAtTheFirstSampleAndMovesAnEighthOfTheWay) {
  struct Case {
    const char* name;
    std::vector<uint32_t> samples;
    uint32_t estimate;
  };
  const Case cases[] = {
      {"none yet", {}, 0},
      {"the first sample", {100}, 100},
      {"a slower one", {100, 180}, 110},
      {"a faster one", {100, 20}, 90},
      {"a zero first sample still counts", {0}, 1},
      {"never below one", {1, 0, 0, 0}, 1},
      {"steady", {40, 40, 40}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepAlive keepAlive;
    keepAlive.Start(0);
    for (uint32_t sample : c.samples) keepAlive.Sample(sample);
    EXPECT_EQ(keepAlive.RoundTripMs(), c.estimate);
  }
}

TEST(KeepAliveTest, ANewConnectionForgetsTheOldRoundTrip) {
  KeepAlive keepAlive;
  keepAlive.Start(0);
  keepAlive.Sample(300);
  keepAlive.Start(1000);
  EXPECT_EQ(keepAlive.RoundTripMs(), 0u);
}

}  // namespace
}  // namespace fourinarow::net
