// The rate limiter's buckets and address keys, and the write policy's rules, as tables of cases:
// what passes, what is refused, when the allowance comes back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/ErrorCodes.h"
#include "server/backend/RateLimiter.h"
#include "server/backend/WritePolicy.h"

namespace fourinarow::server {
namespace {

TEST(RateLimiterTest, ABurstPassesThenTheRateRefillsEvenly) {
  RateLimiter limiter;
  const Rate rate{6, 60};  // one unit every 10 s
  const int64_t t0 = 1'000;
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(limiter.Take("a", rate, t0)) << i;
  EXPECT_FALSE(limiter.Take("a", rate, t0));
  EXPECT_TRUE(limiter.Take("b", rate, t0)) << "keys are counted apart";
  EXPECT_FALSE(limiter.Take("a", rate, t0 + 9));
  EXPECT_TRUE(limiter.Take("a", rate, t0 + 10));
  EXPECT_FALSE(limiter.Take("a", rate, t0 + 10));
  // A long pause fills the bucket up to its size, not beyond.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(limiter.Take("a", rate, t0 + 100'000)) << i;
  EXPECT_FALSE(limiter.Take("a", rate, t0 + 100'000));
  // A clock that steps back gives nothing.
  EXPECT_FALSE(limiter.Take("a", rate, t0));
}

TEST(RateLimiterTest, CostsRefundsAndUnlimitedRates) {
  RateLimiter limiter;
  const Rate hour{100, 3600};
  EXPECT_TRUE(limiter.Take("k", hour, 0, 60));
  EXPECT_FALSE(limiter.Take("k", hour, 0, 41)) << "refused whole, nothing spent";
  EXPECT_TRUE(limiter.CanTake("k", hour, 0, 40));
  EXPECT_TRUE(limiter.Take("k", hour, 0, 40));
  EXPECT_TRUE(limiter.Take("k", hour, 0, -500)) << "a refund";
  EXPECT_TRUE(limiter.Take("k", hour, 0, 100));
  EXPECT_FALSE(limiter.Take("k", hour, 0, 1)) << "the refund stops at the bucket's size";
  EXPECT_FALSE(limiter.Take("big", hour, 0, 101)) << "more than a bucket holds";
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(limiter.Take("free", Rate{0, 60}, 0));
}

TEST(RateLimiterTest, ARefusalSaysWhenTheBucketHasRoomAgain) {
  const Rate minute{6, 60};  // one unit every 10 s
  const Rate day{1000, 24 * 60 * 60};  // one unit every 86.4 s
  struct Case {
    const char* what;
    Rate rate;
    int64_t spentAtZero;  // units taken at t = 0 first
    int64_t now;
    int64_t cost;
    int64_t retryAfter;
  };
  const std::vector<Case> cases = {
      {"empty, the next unit in a whole period step", minute, 6, 0, 1, 10},
      {"part of the step has passed", minute, 6, 4, 1, 6},
      {"a unit is nearly back: never below one second", minute, 6, 9, 1, 1},
      {"a cost of three waits for three units", minute, 6, 0, 3, 30},
      {"a part-filled bucket waits only for what is missing", minute, 4, 0, 3, 10},
      {"a cost above the bucket's size: the whole refill", minute, 0, 0, 7, 60},
      {"slow rates round up", day, 1000, 0, 1, 87},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RateLimiter limiter;
    if (c.spentAtZero > 0) {
      ASSERT_TRUE(limiter.Take("k", c.rate, 0, c.spentAtZero));
    }
    int64_t retryAfter = -1;
    EXPECT_FALSE(limiter.CanTake("k", c.rate, c.now, c.cost, &retryAfter));
    EXPECT_EQ(retryAfter, c.retryAfter);
    retryAfter = -1;
    EXPECT_FALSE(limiter.Take("k", c.rate, c.now, c.cost, &retryAfter));
    EXPECT_EQ(retryAfter, c.retryAfter);
    // Waiting that long is enough (for what a bucket can ever hold).
    if (c.cost <= c.rate.count) {
      EXPECT_TRUE(limiter.Take("k", c.rate, c.now + c.retryAfter, c.cost));
    }
  }
  int64_t untouched = -1;
  RateLimiter limiter;
  EXPECT_TRUE(limiter.Take("k", minute, 0, 1, &untouched));
  EXPECT_EQ(untouched, -1) << "a granted request leaves it alone";
}

TEST(RateLimiterTest, TheTableStaysWithinItsSize) {
  RateLimiter limiter(100);
  const Rate rate{2, 60};
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(limiter.Take("addr-" + std::to_string(i), rate, 50 + i / 10));
    ASSERT_LE(limiter.size(), 100u);
  }
  // The newest keys are kept: their spending is remembered.
  EXPECT_TRUE(limiter.Take("addr-999", rate, 149));
  EXPECT_FALSE(limiter.Take("addr-999", rate, 149));
}

TEST(RateLimiterTest, AddressKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"203.0.113.7", "203.0.113.7"},
      {"::ffff:203.0.113.7", "203.0.113.7"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:0db8:0001:0002::/64"},
      {"2001:db8:1:2::1", "2001:0db8:0001:0002::/64"},
      {"::1", "0000:0000:0000:0000::/64"},
      {"", ""},
      {"not an address", "not an address"},
  };
  for (const auto& [address, key] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(AddressKey(address), key);
  }
}

TEST(WritePolicyTest, TheDefaultsLetTheGamesOwnWritesThrough) {
  const WritePolicy policy = WritePolicy::Defaults();
  using Kind = WritePolicy::Kind;
  struct Case {
    const char* what;
    Kind kind;
    std::string name;
    int64_t before;
    int64_t after;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"a win", Kind::Statistic, "Score", 7, 8, true},
      {"the first Score", Kind::Statistic, "Score", 0, 0, true},
      {"a few wins not sent before", Kind::Statistic, "Score", 7, 17, true},
      {"a jump of wins", Kind::Statistic, "Score", 7, 18, false},
      {"Score lowered", Kind::Statistic, "Score", 7, 6, false},
      {"Score at the top", Kind::Statistic, "Score", 0, 2'147'483'647, false},
      {"the login's random HighScore", Kind::Statistic, "HighScore", 98'000, 3, true},
      {"HighScore beyond the game's range", Kind::Statistic, "HighScore", 0, 100'000, false},
      {"HighScore negative", Kind::Statistic, "HighScore", 0, -1, false},
      {"an unknown statistic", Kind::Statistic, "Kills", 0, 1, false},
      {"XP of a match", Kind::PlayerData, "playerXP", 120, 150, true},
      {"XP lowered", Kind::PlayerData, "playerXP", 120, 0, true},
      {"XP jump", Kind::PlayerData, "playerXP", 0, 1'001, false},
      {"XP negative", Kind::PlayerData, "playerXP", 10, -5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ApiError> refusal = policy.CheckChange(c.kind, c.name, c.before, c.after);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << (refusal ? refusal->message : "");
    if (refusal) {
      EXPECT_EQ(refusal->code, protocol::ErrorCode::WriteRefused);
      EXPECT_EQ(refusal->httpStatus, 403);
      EXPECT_EQ(refusal->details.size(), 1u);
    }
  }
  // Coins: an achievement's reward comes in, more does not; spending is free.
  EXPECT_FALSE(policy.CheckStep(Kind::Currency, "CN", 1'000));
  EXPECT_TRUE(policy.CheckStep(Kind::Currency, "CN", 1'001));
  EXPECT_FALSE(policy.CheckStep(Kind::Currency, "CN", -1'000'000));
  EXPECT_TRUE(policy.CheckStep(Kind::Currency, "GOLD", 1));
  EXPECT_TRUE(policy.Governs(Kind::PlayerData, "playerXP"));
  EXPECT_FALSE(policy.Governs(Kind::PlayerData, "achievements")) << "free text is not judged";
}

TEST(WritePolicyTest, TheTitleDataTextReplacesSectionsAndIsChecked) {
  std::string fault;
  std::optional<WritePolicy> policy =
      WritePolicy::Parse(R"({"statistics":{"Kills":{"maxUpPerCall":3,"min":0},"Score":{}}})", &fault);
  ASSERT_TRUE(policy) << fault;
  using Kind = WritePolicy::Kind;
  EXPECT_FALSE(policy->CheckChange(Kind::Statistic, "Kills", 0, 3));
  EXPECT_TRUE(policy->CheckChange(Kind::Statistic, "Kills", 0, 4));
  EXPECT_FALSE(policy->CheckChange(Kind::Statistic, "Score", 0, 2'000'000'000)) << "an empty rule is free";
  EXPECT_TRUE(policy->CheckChange(Kind::Statistic, "HighScore", 0, 1)) << "the section was replaced";
  EXPECT_TRUE(policy->CheckStep(Kind::Currency, "CN", 1'001)) << "other sections keep their defaults";
  // The text of the defaults reads back as the defaults.
  std::optional<WritePolicy> again = WritePolicy::Parse(WritePolicy::Defaults().ToJson(), &fault);
  ASSERT_TRUE(again) << fault;
  EXPECT_EQ(again->ToJson(), WritePolicy::Defaults().ToJson());

  const std::vector<std::string> bad = {
      "[]", "{", R"({"coins":{}})", R"({"statistics":[]})", R"({"statistics":{"S":5}})",
      R"({"statistics":{"S":{"maxUp":1}}})", R"({"statistics":{"S":{"maxUpPerCall":"1"}}})",
      R"({"statistics":{"S":{"maxUpPerCall":-1}}})", R"({"statistics":{"S":{"min":5,"max":1}}})",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    fault.clear();
    EXPECT_FALSE(WritePolicy::Parse(text, &fault));
    EXPECT_FALSE(fault.empty());
    // In force, a bad text gives the defaults (and says why).
    std::string inForce;
    WritePolicy defaults = WritePolicy::FromTitleData({{"writePolicy", text}}, &inForce);
    EXPECT_EQ(defaults.ToJson(), WritePolicy::Defaults().ToJson());
    EXPECT_FALSE(inForce.empty());
  }
}

TEST(WritePolicyTest, HourlyBudgetsAreSpentWholeOrNotAtAll) {
  WritePolicy policy = WritePolicy::Defaults();  // Score: 60 up per hour; playerXP: 10000
  WriteBudgets budgets;
  using Kind = WritePolicy::Kind;
  const int64_t t0 = 1'700'000'000;
  for (int i = 0; i < 6; ++i) ASSERT_FALSE(budgets.Spend(policy, Kind::Statistic, "P1", {{"Score", 10}}, t0)) << i;
  std::optional<ApiError> refusal = budgets.Spend(policy, Kind::Statistic, "P1", {{"Score", 1}}, t0);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code, protocol::ErrorCode::WriteRefused);
  EXPECT_TRUE(refusal->details.count("statistics.Score"));
  EXPECT_FALSE(budgets.Spend(policy, Kind::Statistic, "P2", {{"Score", 10}}, t0)) << "per player";
  EXPECT_FALSE(budgets.Spend(policy, Kind::Statistic, "P1", {{"Score", -3}, {"HighScore", 90'000}}, t0))
      << "decreases and values without an hourly budget spend nothing";
  EXPECT_FALSE(budgets.Spend(policy, Kind::Statistic, "P1", {{"Score", 1}}, t0 + 60)) << "a minute brings one back";

  policy.statistics["Kills"] = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5};
  EXPECT_TRUE(budgets.Spend(policy, Kind::Statistic, "P3", {{"Kills", 5}, {"Score", 61}}, t0));
  EXPECT_FALSE(budgets.Spend(policy, Kind::Statistic, "P3", {{"Kills", 5}}, t0))
      << "the refused call spent none of Kills";
  policy.statistics["Frozen"] = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0};
  EXPECT_TRUE(budgets.Spend(policy, Kind::Statistic, "P3", {{"Frozen", 1}}, t0)) << "a budget of 0 allows nothing";
}

}  // namespace
}  // namespace fourinarow::server
