// The request bodies of the back end's operations and their decoding from JSON. Decoding checks every
// field (presence, type, length, characters, range, count) and answers the first fault as an ApiError
// with code 1000 naming the field; unknown fields are ignored. Nothing here touches storage.
//
//   UpdateStatisticsRequest request;
//   if (auto error = Decode(json, request)) return *error;
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/backend/ApiError.h"

namespace fourinarow::server {

namespace limits {
inline constexpr size_t MAX_BODY_BYTES = 64 * 1024;
inline constexpr size_t MAX_CUSTOM_ID_BYTES = 128;
inline constexpr size_t MAX_TITLE_ID_LENGTH = 64;
inline constexpr size_t MAX_DISPLAY_NAME_LENGTH = 25;  // characters, not bytes
inline constexpr size_t MAX_KEY_LENGTH = 64;
inline constexpr size_t MAX_PLAYER_ID_LENGTH = 64;
inline constexpr size_t MAX_DATA_VALUE_BYTES = 16 * 1024;
inline constexpr size_t MAX_KEYS_PER_UPDATE = 10;
inline constexpr size_t MAX_KEYS_PER_READ = 50;
inline constexpr size_t MAX_STATISTICS_PER_UPDATE = 10;
inline constexpr int64_t MAX_CURRENCY_AMOUNT = 1'000'000'000;
inline constexpr int MAX_LEADERBOARD_RESULTS = 100;
inline constexpr int DEFAULT_LEADERBOARD_RESULTS = 10;
inline constexpr int64_t MAX_START_POSITION = 1'000'000'000;
inline constexpr size_t MAX_EVENT_BODY_ENTRIES = 20;
inline constexpr size_t MAX_EVENT_TEXT_BYTES = 1024;
inline constexpr int MAX_NEWS_ITEMS = 20;
inline constexpr size_t MAX_AD_UNIT_BYTES = 128;
inline constexpr size_t MAX_AD_TITLE_BYTES = 200;
inline constexpr size_t MAX_AD_IMAGE_BYTES = 512;
inline constexpr size_t MAX_AD_URL_BYTES = 2048;
inline constexpr int64_t MAX_AD_ID = INT64_MAX;
}  // namespace limits

// The formats of the house ads, as the game asks for them.
inline constexpr std::string_view AD_FORMATS[] = {"banner", "interstitial", "rewarded", "app-open"};
bool IsAdFormat(std::string_view format);

inline constexpr std::string_view CURRENCY_COINS = "CN";

// Parses a request body: empty means {}, anything but a JSON object of at most MAX_BODY_BYTES is an
// error.
std::optional<ApiError> ParseBody(std::string_view body, nlohmann::json& out);

struct LoginRequest {
  std::string titleId;
  std::string customId;
  bool createAccount = true;
};

struct UpdateDisplayNameRequest {
  std::string displayName;
};

struct UpdatePlayerDataRequest {
  std::map<std::string, std::string> data;
  bool isPublic = false;
};

struct GetPlayerDataRequest {
  std::string playerId;  // empty: the caller
  std::vector<std::string> keys;  // empty: every key
};

struct CurrencyRequest {
  std::string currency;
  int64_t amount = 0;
};

struct UpdateStatisticsRequest {
  std::vector<std::pair<std::string, int64_t>> statistics;
};

struct GetStatisticsRequest {
  std::vector<std::string> names;  // empty: every statistic
};

struct LeaderboardRequest {
  std::string statistic;
  int maxResults = limits::DEFAULT_LEADERBOARD_RESULTS;
  int64_t startPosition = 0;  // from-the-top only
};

struct FriendRequest {
  std::string friendPlayerId;
};

struct WriteEventRequest {
  std::string name;
  nlohmann::json body;  // an object of scalars, or null for no body
};

struct TitleNewsRequest {
  int count = 1;
};

struct AdFillRequest {
  std::string format;  // one of AD_FORMATS
  std::string unit;    // the unit id or placement name asking
};

struct AdCountRequest {
  int64_t adId = 0;
};

std::optional<ApiError> Decode(const nlohmann::json& json, LoginRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, UpdateDisplayNameRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, UpdatePlayerDataRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, GetPlayerDataRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, CurrencyRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, UpdateStatisticsRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, GetStatisticsRequest& out);
// `withStart`: whether the request may carry startPosition.
std::optional<ApiError> Decode(const nlohmann::json& json, LeaderboardRequest& out, bool withStart);
std::optional<ApiError> Decode(const nlohmann::json& json, FriendRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, WriteEventRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, TitleNewsRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, AdFillRequest& out);
std::optional<ApiError> Decode(const nlohmann::json& json, AdCountRequest& out);

}  // namespace fourinarow::server
