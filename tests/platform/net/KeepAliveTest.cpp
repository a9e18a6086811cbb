// KeepAlive on a virtual clock: when the owner's ping is due, when the silence is the lost
// connection, and the round-trip estimate.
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

TEST(KeepAliveTest, AClockThatGoesBackIsNoSilence) {
  KeepAlive keepAlive;
  keepAlive.Start(5000);
  EXPECT_FALSE(keepAlive.PingDue(1000, 1000));
  EXPECT_FALSE(keepAlive.Lost(1000, 2000));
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
