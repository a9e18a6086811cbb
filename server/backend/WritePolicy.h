// The operator's rules for what a client may write about its own progress: which statistics,
// currencies and numeric player-data keys (the experience points) it may change, within which range,
// by how much in one call and by how much in an hour. The rules are the title-data key "writePolicy"
// (a JSON object, set with `fourinarow-server admin set-title-data writePolicy '{...}'`); a section
// that key leaves out keeps its default. The defaults fit what the game writes: docs/PROTOCOL.md.
//
//   std::optional<std::string> fault;
//   WritePolicy policy = WritePolicy::FromTitleData(titleData, &fault);
//   if (auto refusal = policy.CheckChange(WritePolicy::Kind::Statistic, "Score", 4, 5)) throw *refusal;
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "server/backend/ApiError.h"
#include "server/backend/RateLimiter.h"

namespace fourinarow::server {

// The limits of one value; an absent field is no limit.
struct ChangeRule {
  std::optional<int64_t> min;
  std::optional<int64_t> max;
  std::optional<int64_t> maxUpPerCall;    // the largest increase in one call
  std::optional<int64_t> maxDownPerCall;  // the largest decrease in one call
  std::optional<int64_t> maxUpPerHour;    // the sum of the increases within an hour
};

class WritePolicy {
 public:
  static constexpr std::string_view TITLE_DATA_KEY = "writePolicy";

  enum class Kind { Statistic, Currency, PlayerData };

  static WritePolicy Defaults();
  // The policy of a "writePolicy" text; a fault (what is wrong, one line) when it is not one.
  static std::optional<WritePolicy> Parse(std::string_view text, std::string* fault);
  // The policy in force for the title data: its "writePolicy" or, when missing, the defaults. A
  // malformed text gives the defaults too, and its fault in *fault.
  static WritePolicy FromTitleData(const std::map<std::string, std::string>& titleData, std::string* fault);

  // The rule of a value; none when a client may not change it. Player-data keys without a rule are
  // free text that the policy does not judge (Governs tells which are judged).
  const ChangeRule* Find(Kind kind, const std::string& name) const;
  bool Governs(Kind kind, const std::string& name) const;

  // The refusal of a change from `before` to `after` against the rule of `name` (range, per-call
  // steps), or none. The hourly budget is Spend's.
  std::optional<ApiError> CheckChange(Kind kind, const std::string& name, int64_t before, int64_t after) const;

  // The refusal of a change by `delta` (the per-call steps only; a currency's balance has no range
  // of its own), or none.
  std::optional<ApiError> CheckStep(Kind kind, const std::string& name, int64_t delta) const;

  // The JSON text of the policy, as the title data holds it.
  std::string ToJson() const;

  std::map<std::string, ChangeRule, std::less<>> statistics;
  std::map<std::string, ChangeRule, std::less<>> currencies;
  std::map<std::string, ChangeRule, std::less<>> playerData;
};

// The hourly budgets of the increases, per player and value, in memory.
class WriteBudgets {
 public:
  // Spends the increases of one call (name and amount) for `playerId`, all or none; the refusal names
  // the first value whose budget is spent.
  std::optional<ApiError> Spend(const WritePolicy& policy, WritePolicy::Kind kind, const std::string& playerId,
                                const std::map<std::string, int64_t>& increases, int64_t now);

 private:
  RateLimiter _buckets;
};

}  // namespace fourinarow::server
