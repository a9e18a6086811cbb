// The plain records that cross the storage interface: accounts, player data, statistics,
// leaderboard entries, friends, telemetry events and news. Times are Unix seconds (UTC).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fourinarow::server {

struct Account {
  std::string playerId;  // 16 upper-case hexadecimal characters, random
  std::string displayName;
  std::string avatarUrl;
  bool banned = false;
  int64_t createdAt = 0;
  int64_t lastLoginAt = 0;
};

// One key of a player's data. Private keys are readable by their owner only.
struct PlayerDataRecord {
  std::string value;
  bool isPublic = false;
  int64_t updatedAt = 0;
};
using PlayerData = std::map<std::string, PlayerDataRecord>;

struct Statistic {
  std::string name;
  int64_t value = 0;
};

struct LeaderboardEntry {
  std::string playerId;
  std::string displayName;
  int64_t position = 0;  // 0-based rank on the board
  int64_t value = 0;
  std::string avatarUrl;
};

struct FriendRecord {
  std::string playerId;
  std::string displayName;
  int64_t lastLoginAt = 0;
  std::string avatarUrl;
};

struct NewsItem {
  std::string title;
  std::string body;
  int64_t createdAt = 0;
};

// A house ad: one creative of one format, served to one unit id / placement name, or to every unit of
// its format when `unitKey` is empty. Impressions and clicks as reported by the game.
struct AdRecord {
  int64_t id = 0;
  std::string format;  // banner, interstitial, rewarded, app-open
  std::string unitKey;
  std::string image;
  std::string title;
  std::string url;
  int64_t impressions = 0;
  int64_t clicks = 0;
  int64_t createdAt = 0;
};

enum class AdCount { Impression, Click };

struct EventRecord {
  std::string playerId;
  std::string name;
  std::string bodyJson;  // the event's body as a JSON object text, empty when it had none
  int64_t createdAt = 0;
};

// Everything a login answers with.
struct CombinedInfo {
  Account account;
  std::map<std::string, int64_t> currencies;
  PlayerData playerData;
  std::map<std::string, std::string> titleData;
  std::vector<Statistic> statistics;
};

struct LoginParams {
  std::string customIdHash;  // the custom id is a credential: only its hash is stored
  bool createAccount = true;
  std::string ticketHash;    // the new session, stored in the same transaction
  int64_t ticketExpiresAt = 0;
  int64_t now = 0;
  int64_t initialCoins = 0;  // the "CN" balance of a new account
  // The live sessions an account may hold; the oldest end first. 0: no cap.
  int64_t maxSessionsPerAccount = 0;
};

enum class LoginStatus { Ok, AccountNotFound, AccountBanned };

struct LoginOutcome {
  LoginStatus status = LoginStatus::Ok;
  bool created = false;
  CombinedInfo info;  // filled when status is Ok
};

struct SessionRecord {
  std::string playerId;
  int64_t expiresAt = 0;
};

enum class FriendChange { Done, AlreadyInThatState, PlayerNotFound };

}  // namespace fourinarow::server
