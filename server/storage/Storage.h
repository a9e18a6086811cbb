// The back end's storage: one interface, so that the SQLite implementation can be joined by others
// (PostgreSQL) without touching the services. Every method is safe to call from many threads.
// Failures of the database itself come back as a Status with StatusCode::IoError; "not found" and
// similar outcomes are values, not errors.
//
//   Result<LoginOutcome> outcome = storage.Login(params);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "server/storage/Records.h"

namespace fourinarow::server {

class Storage {
 public:
  virtual ~Storage() = default;

  // Finds the account of the custom id (creating it when missing and allowed), refuses a banned one,
  // records the login time and the new session (ending the oldest ones beyond
  // `params.maxSessionsPerAccount`), and reads the combined information, all in one transaction.
  virtual Result<LoginOutcome> Login(const LoginParams& params) = 0;

  // The live session with this ticket hash: not expired at `now` and of an account that is not banned.
  virtual Result<std::optional<SessionRecord>> FindSession(const std::string& ticketHash, int64_t now) = 0;
  virtual Status DeleteExpiredSessions(int64_t now) = 0;
  // Ends one session (a logout); false when no session has this ticket hash.
  virtual Result<bool> DeleteSession(const std::string& ticketHash) = 0;
  // Ends every session of the player and tells how many there were; none when no such player exists.
  virtual Result<std::optional<int64_t>> DeleteSessionsOf(const std::string& playerId) = 0;

  virtual Result<std::optional<Account>> FindAccount(const std::string& playerId) = 0;
  // Returns false when no such player exists.
  virtual Result<bool> SetDisplayName(const std::string& playerId, const std::string& name) = 0;
  // Banning also ends every session of the account. Returns false when no such player exists.
  virtual Result<bool> SetBanned(const std::string& playerId, bool banned) = 0;

  // Sets the given keys with one visibility.
  virtual Status SetPlayerData(const std::string& playerId, const std::map<std::string, std::string>& values,
                               bool isPublic, int64_t now) = 0;
  // The player's data restricted to `keys` (all keys when empty); private keys only when
  // `includePrivate`. None when no such player exists.
  virtual Result<std::optional<PlayerData>> GetPlayerData(const std::string& playerId,
                                                          const std::vector<std::string>& keys,
                                                          bool includePrivate) = 0;

  // Adds `delta` (which may be negative) to the balance, kept within 0 and INT32_MAX; returns the new
  // balance.
  virtual Result<int64_t> AddCurrency(const std::string& playerId, const std::string& code, int64_t delta) = 0;

  virtual Status SetStatistics(const std::string& playerId, const std::vector<Statistic>& values, int64_t now) = 0;
  // The player's statistics restricted to `names` (all when empty), by name.
  virtual Result<std::vector<Statistic>> GetStatistics(const std::string& playerId,
                                                       const std::vector<std::string>& names) = 0;

  // Leaderboards order by value, highest first; equal values keep the order in which the accounts were
  // created. Positions are 0-based.
  // Up to `maxResults` entries with the player as near the middle as the board allows; a player with
  // no value on the board gets its last entries.
  virtual Result<std::vector<LeaderboardEntry>> LeaderboardAroundPlayer(const std::string& statistic,
                                                                        const std::string& playerId,
                                                                        int maxResults) = 0;
  virtual Result<std::vector<LeaderboardEntry>> LeaderboardTop(const std::string& statistic, int64_t startPosition,
                                                               int maxResults) = 0;
  // The board made of the player and their friends, positions counted within it.
  virtual Result<std::vector<LeaderboardEntry>> FriendsLeaderboardAroundPlayer(const std::string& statistic,
                                                                               const std::string& playerId,
                                                                               int maxResults) = 0;

  // Friends are one-directional: the list of the player who added them, in the order they were added.
  virtual Result<std::vector<FriendRecord>> ListFriends(const std::string& playerId) = 0;
  virtual Result<FriendChange> AddFriend(const std::string& playerId, const std::string& friendId, int64_t now) = 0;
  virtual Result<FriendChange> RemoveFriend(const std::string& playerId, const std::string& friendId) = 0;

  virtual Status WriteEvent(const EventRecord& event) = 0;
  // The newest events first, of one player or of everyone when `playerId` is empty.
  virtual Result<std::vector<EventRecord>> ListEvents(const std::string& playerId, int limit) = 0;

  virtual Status SetTitleData(const std::string& key, const std::string& value) = 0;
  virtual Result<std::map<std::string, std::string>> GetTitleData() = 0;

  virtual Status AddNews(const NewsItem& item) = 0;
  // The newest first.
  virtual Result<std::vector<NewsItem>> GetNews(int count) = 0;

  // House ads. A storage that keeps none answers Unavailable from each (the ad routes then serve no
  // ad, and the admin commands say so).
  // Adds the ad (its id, counts and time are ignored); returns its id.
  virtual Result<int64_t> AddAd(const AdRecord& ad);
  // Every ad, oldest first.
  virtual Result<std::vector<AdRecord>> ListAds();
  // The ads of `format` for `unitKey`: those added for that key and those for every unit, fewest
  // impressions first (so that the inventory takes turns), then oldest first.
  virtual Result<std::vector<AdRecord>> AdsFor(const std::string& format, const std::string& unitKey);
  // Adds one to a count; false when no ad has this id.
  virtual Result<bool> CountAd(int64_t adId, AdCount count);
  // False when no ad has this id.
  virtual Result<bool> RemoveAd(int64_t adId);
};

}  // namespace fourinarow::server
