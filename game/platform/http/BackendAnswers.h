// How the client reads the server's answers: the JSON of each successful answer into its record, and
// any HTTP outcome into a BackendError. A server that cannot be reached, fails (5xx) or answers with
// something unreadable gives code 1123 (ServiceUnavailable). Pure functions, no network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/http/BackendTypes.h"

namespace fourinarow::backend_answers {

// None when the answer lacks a field or has one of the wrong type.
std::optional<LoginResult> Login(const nlohmann::json& answer);
std::optional<std::string> SessionTicket(const nlohmann::json& answer);
std::optional<std::string> DisplayName(const nlohmann::json& answer);
std::optional<PlayerDataMap> PlayerData(const nlohmann::json& answer);
std::optional<CurrencyResult> Currency(const nlohmann::json& answer);
std::optional<std::vector<StatisticValue>> Statistics(const nlohmann::json& answer);
std::optional<std::vector<LeaderboardEntry>> Leaderboard(const nlohmann::json& answer);
std::optional<std::vector<FriendInfo>> Friends(const nlohmann::json& answer);
std::optional<std::vector<TitleNewsItem>> News(const nlohmann::json& answer);
// Any JSON object (operations that answer {}).
std::optional<bool> Done(const nlohmann::json& answer);

// The error for an answer with a status other than 200.
BackendError ErrorFromAnswer(int httpStatus, std::string_view body);
// The error for a request that got no answer (`reason` says why).
BackendError Unreachable(const std::string& serverUrl, const std::string& reason);
// The error for a 200 answer that could not be read.
BackendError InvalidAnswer(int httpStatus, const std::string& what);

}  // namespace fourinarow::backend_answers
