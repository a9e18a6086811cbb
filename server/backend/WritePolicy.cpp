// WritePolicy: the defaults, the JSON form, the checks of one change and the hourly budgets.
#include "server/backend/WritePolicy.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace fourinarow::server {
namespace {
using nlohmann::json;

constexpr int64_t INT32_TOP = 2'147'483'647;
constexpr int64_t HOUR = 60 * 60;

// These words appear in the refusals of CheckStep and in the bucket keys of WriteBudgets, where
// they keep equal names of different kinds apart.
const char* SectionName(WritePolicy::Kind kind) {
  switch (kind) {
    case WritePolicy::Kind::Statistic: return "statistics";
    case WritePolicy::Kind::Currency: return "currencies";
    case WritePolicy::Kind::PlayerData: return "playerData";
  }
  return "";
}

// The field a refusal names, as the request's decoding would.
std::string FieldOf(WritePolicy::Kind kind, const std::string& name) {
  switch (kind) {
    case WritePolicy::Kind::Statistic: return "statistics." + name;
    case WritePolicy::Kind::Currency: return "currency";
    case WritePolicy::Kind::PlayerData: return "data." + name;
  }
  return name;
}

// One table of member pointers serves both the parser and SectionJson, so a field listed here is
// read and written alike, and one not listed is refused as unknown.
const std::vector<std::pair<const char*, std::optional<int64_t> ChangeRule::*>> RULE_FIELDS = {
    {"min", &ChangeRule::min},
    {"max", &ChangeRule::max},
    {"maxUpPerCall", &ChangeRule::maxUpPerCall},
    {"maxDownPerCall", &ChangeRule::maxDownPerCall},
    {"maxUpPerHour", &ChangeRule::maxUpPerHour},
};

// Fault must not be null. On failure the output may hold some of the rules already, so the caller
// has to discard it.
bool ParseSection(const json& section, const std::string& where, std::map<std::string, ChangeRule, std::less<>>& out,
                  std::string* fault) {
  if (!section.is_object()) {
    *fault = where + " must be an object of rules";
    return false;
  }
  // A section that is given replaces the old rules as a whole; nothing is merged name by name.
  out.clear();
  for (const auto& [name, rule] : section.items()) {
    if (!rule.is_object()) {
      *fault = where + "." + name + " must be an object";
      return false;
    }
    ChangeRule parsed;
    for (const auto& [field, value] : rule.items()) {
      auto known = std::find_if(RULE_FIELDS.begin(), RULE_FIELDS.end(),
                                [&](const auto& entry) { return field == entry.first; });
      if (known == RULE_FIELDS.end()) {
        *fault = where + "." + name + ": unknown field " + field;
        return false;
      }
      // Null leaves the limit unset, exactly as if the field were left out.
      if (value.is_null()) continue;
      if (!value.is_number_integer()) {
        *fault = where + "." + name + "." + field + " must be an integer or null";
        return false;
      }
      // Checked before the conversion, which would turn such a number negative and so produce the
      // wrong message, or none at all for min and max.
      if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        *fault = where + "." + name + "." + field + " is too large";
        return false;
      }
      int64_t number = value.get<int64_t>();
      // The bounds may be negative, but the other three fields are sizes of a change. Zero is
      // allowed for them and permits no movement in that direction.
      if (field != "min" && field != "max" && number < 0) {
        *fault = where + "." + name + "." + field + " must not be negative";
        return false;
      }
      parsed.*(known->second) = number;
    }
    // Equal bounds are accepted and pin the value to a single number.
    if (parsed.min && parsed.max && *parsed.min > *parsed.max) {
      *fault = where + "." + name + ": min is above max";
      return false;
    }
    out[name] = parsed;
  }
  return true;
}

json SectionJson(const std::map<std::string, ChangeRule, std::less<>>& section) {
  json out = json::object();
  for (const auto& [name, rule] : section) {
    json fields = json::object();
    for (const auto& [field, member] : RULE_FIELDS) {
      // Unset limits are left out rather than written as null; ParseSection reads both the same
      // way.
      if (rule.*member) fields[field] = *(rule.*member);
    }
    out[name] = fields;
  }
  return out;
}
}  // namespace

// The values in each rule stand for min, max, maxUpPerCall, maxDownPerCall and maxUpPerHour, in
// that order; nullopt sets no limit.
WritePolicy WritePolicy::Defaults() {
  WritePolicy policy;
  // Wins: +1 per won match, with room for a submission that failed before the next one; the game
  // never lowers it. 60 wins in an hour is beyond any player's pace.
  policy.statistics["Score"] = {0, INT32_TOP, 10, 0, 60};
  // The game places the player at a random spot from 1 to 99998 at every login.
  policy.statistics["HighScore"] = {0, 99'999, std::nullopt, std::nullopt, std::nullopt};
  // Coins: achievement rewards (at most 1000 at once) and small match amounts come in; spending is
  // not limited beyond the route's own bound.
  policy.currencies["CN"] = {std::nullopt, std::nullopt, 1'000, std::nullopt, 5'000};
  // Experience points, as decimal text: a few points per match; lowering is allowed (the game clamps).
  policy.playerData["playerXP"] = {0, INT32_TOP, 1'000, std::nullopt, 10'000};
  return policy;
}

std::optional<WritePolicy> WritePolicy::Parse(std::string_view text, std::string* fault) {
  json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    *fault = "writePolicy must be a JSON object";
    return std::nullopt;
  }
  // Sections the text does not mention keep their defaults. With {"currencies": {}} the statistics
  // rules stay, while no currency is left that a client may change.
  WritePolicy policy = Defaults();
  for (const auto& [section, value] : parsed.items()) {
    std::map<std::string, ChangeRule, std::less<>>* target = nullptr;
    if (section == "statistics") target = &policy.statistics;
    else if (section == "currencies") target = &policy.currencies;
    else if (section == "playerData") target = &policy.playerData;
    if (!target) {
      *fault = "writePolicy: unknown section " + section + " (statistics, currencies, playerData)";
      return std::nullopt;
    }
    if (!ParseSection(value, section, *target, fault)) return std::nullopt;
  }
  return policy;
}

// Falls back to the defaults both when the key is absent and when its text is refused. Only the
// second case writes to the fault, so a caller can tell them apart by clearing it first.
WritePolicy WritePolicy::FromTitleData(const std::map<std::string, std::string>& titleData, std::string* fault) {
  auto it = titleData.find(std::string(TITLE_DATA_KEY));
  if (it == titleData.end()) return Defaults();
  std::optional<WritePolicy> policy = Parse(it->second, fault);
  return policy ? *policy : Defaults();
}

// The pointer leads into this policy's own map, so it must not outlive the policy or a change to
// that rule's entry.
const ChangeRule* WritePolicy::Find(Kind kind, const std::string& name) const {
  const auto& section = kind == Kind::Statistic ? statistics : kind == Kind::Currency ? currencies : playerData;
  auto it = section.find(name);
  return it == section.end() ? nullptr : &it->second;
}

// Unlisted statistics and currencies are still governed, and CheckStep refuses them. Player data
// is governed only where a rule names the key, so other keys are free text.
bool WritePolicy::Governs(Kind kind, const std::string& name) const {
  return kind != Kind::PlayerData || Find(kind, name) != nullptr;
}

std::optional<ApiError> WritePolicy::CheckChange(Kind kind, const std::string& name, int64_t before,
                                                 int64_t after) const {
  const ChangeRule* rule = Find(kind, name);
  std::string field = FieldOf(kind, name);
  // Without a rule there are no bounds to test; CheckStep then forms the refusal.
  if (!rule) return CheckStep(kind, name, after - before);
  // The bounds apply to the resulting value whichever way it moved, so lowering a value that stays
  // above max is refused too.
  if (rule->min && after < *rule->min) return ApiError::WriteRefused(field, "must be at least " + std::to_string(*rule->min));
  if (rule->max && after > *rule->max) return ApiError::WriteRefused(field, "must be at most " + std::to_string(*rule->max));
  return CheckStep(kind, name, after - before);
}

// Judges the size of the step alone, for changes where the value before is not at hand. A step of
// zero passes whenever a rule exists.
std::optional<ApiError> WritePolicy::CheckStep(Kind kind, const std::string& name, int64_t delta) const {
  const ChangeRule* rule = Find(kind, name);
  std::string field = FieldOf(kind, name);
  if (!rule) return ApiError::WriteRefused(field, name + " is not in the " + SectionName(kind) + " a client may change");
  if (delta > 0 && rule->maxUpPerCall && delta > *rule->maxUpPerCall) {
    return ApiError::WriteRefused(field, "may rise by at most " + std::to_string(*rule->maxUpPerCall) + " at once");
  }
  // The limit is stored as a positive size, hence the negation: a step of -3 against a limit of 2
  // compares 3 with 2 and is refused.
  if (delta < 0 && rule->maxDownPerCall && -delta > *rule->maxDownPerCall) {
    return ApiError::WriteRefused(field, *rule->maxDownPerCall == 0
                                             ? std::string("may not be lowered")
                                             : "may fall by at most " + std::to_string(*rule->maxDownPerCall) + " at once");
  }
  return std::nullopt;
}

std::string WritePolicy::ToJson() const {
  return json{{"statistics", SectionJson(statistics)},
              {"currencies", SectionJson(currencies)},
              {"playerData", SectionJson(playerData)}}
      .dump();
}

// Takes all the increases or none: the first one that does not fit returns what the earlier ones
// took.
std::optional<ApiError> WriteBudgets::Spend(const WritePolicy& policy, WritePolicy::Kind kind,
                                            const std::string& playerId,
                                            const std::map<std::string, int64_t>& increases, int64_t now) {
  std::vector<std::pair<std::string, std::pair<Rate, int64_t>>> spent;
  for (const auto& [name, amount] : increases) {
    const ChangeRule* rule = policy.Find(kind, name);
    // Names without a rule or an hourly limit pass here. Refusing unknown names is the work of
    // CheckStep, so this call does not replace it.
    if (!rule || !rule->maxUpPerHour || amount <= 0) continue;
    // The budget is a bucket, not a fixed hour: at 5000 per hour a player may gain 5000 at once
    // and then regains about 1.39 per second.
    Rate rate{*rule->maxUpPerHour, HOUR};
    std::string key = playerId + "/" + SectionName(kind) + "/" + name;
    // A budget of 0 allows no increase at all (Rate treats a count of 0 as unlimited).
    if (*rule->maxUpPerHour == 0 || !_buckets.Take(key, rate, now, amount)) {
      // A negative cost gives units back. The same rate and time are used, so the refund itself
      // adds no refill.
      for (const auto& [spentKey, taken] : spent) _buckets.Take(spentKey, taken.first, now, -taken.second);
      return ApiError::WriteRefused(FieldOf(kind, name), "may rise by at most " + std::to_string(*rule->maxUpPerHour) +
                                                             " per hour; try later");
    }
    // Recorded only after a successful Take, so the refund never covers the increase that was
    // refused.
    spent.push_back({key, {rate, amount}});
  }
  return std::nullopt;
}

}  // namespace fourinarow::server
