// The values that the game's back-end client sends and receives: settings, the error record, and one
// record per kind of answer. Plain data; no network here.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace fourinarow {

struct BackendSettings {
  std::string serverUrl = "http://127.0.0.1:7350";  // scheme://host:port of fourinarow-server
  std::string titleId;                              // the game's identifier on the back end
  int connectTimeoutMs = 5000;
  int requestTimeoutMs = 10000;
};

// A failed request. `code` is one of protocol/ErrorCodes.h: the server's code, or 1123
// (ServiceUnavailable) when the server could not be reached, failed (5xx) or answered with something
// that is not a valid answer. `httpStatus` is 0 when no answer arrived. `details` maps a field name
// to what is wrong with it.
struct BackendError {
  int code = 0;
  int httpStatus = 0;
  std::string message;
  std::map<std::string, std::vector<std::string>> details;
};

enum class DataVisibility { Private, Public };

struct PlayerDataRecord {
  std::string value;
  DataVisibility visibility = DataVisibility::Private;
};
using PlayerDataMap = std::map<std::string, PlayerDataRecord>;

struct StatisticValue {
  std::string name;
  int value = 0;
};

// Everything the login brings with it.
struct CombinedInfo {
  std::string displayName;
  std::string avatarUrl;
  std::string createdAt;    // "YYYY-MM-DDTHH:MM:SSZ"
  std::string lastLoginAt;  // this login
  std::map<std::string, int> currencies;  // balance by currency code, e.g. "CN"
  PlayerDataMap playerData;
  std::map<std::string, std::string> titleData;
  std::vector<StatisticValue> statistics;
};

struct LoginResult {
  std::string playerId;
  bool newlyCreated = false;
  CombinedInfo info;
  // The realtime room service's "HOST:PORT", when the server runs one; empty otherwise.
  std::string realtimeAddress;
  // The chat and presence service's "HOST:PORT", when the server runs one; empty otherwise.
  std::string chatAddress;
};

struct CurrencyResult {
  std::string currency;
  int balance = 0;
};

struct LeaderboardEntry {
  std::string playerId;
  std::string displayName;
  int position = 0;  // 0-based
  int value = 0;
  std::string avatarUrl;
};

struct FriendInfo {
  std::string playerId;
  std::string displayName;
  std::string lastLoginAt;  // "YYYY-MM-DDTHH:MM:SSZ"
  std::string avatarUrl;
};

struct TitleNewsItem {
  std::string title;
  std::string body;
  std::string timestamp;
};

// One value of a telemetry event's body: text, a boolean or a number.
using EventValue = std::variant<std::string, bool, long long, double>;
using EventBodyMap = std::map<std::string, EventValue>;

}  // namespace fourinarow
