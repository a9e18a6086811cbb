// A Storage that times every call of the one it wraps and counts the calls that failed in the
// database itself (an I/O error or a corrupt answer; "not found" and the like are values, not
// failures). The server hands it to the back end, the session store and the chat in place of the
// storage it opened.
//
//   MeteredStorage metered(**storage, metrics.databaseCalls, metrics.databaseErrors);
//   BackendService backend(metered, sessions, ...);
#pragma once

#include "server/metrics/Metrics.h"
#include "server/storage/Storage.h"

namespace fourinarow::server {

class MeteredStorage : public Storage {
 public:
  // NOTE: `inner` and the metrics must outlive this object.
  MeteredStorage(Storage& inner, metrics::Histogram& calls, metrics::Counter& errors)
      : _inner(inner), _calls(calls), _errors(errors) {}

  Result<LoginOutcome> Login(const LoginParams& params) override;
  Result<std::optional<SessionRecord>> FindSession(const std::string& ticketHash, int64_t now) override;
  Status DeleteExpiredSessions(int64_t now) override;
  Result<bool> DeleteSession(const std::string& ticketHash) override;
  Result<std::optional<int64_t>> DeleteSessionsOf(const std::string& playerId) override;
  Result<std::optional<Account>> FindAccount(const std::string& playerId) override;
  Result<bool> SetDisplayName(const std::string& playerId, const std::string& name) override;
  Result<bool> SetBanned(const std::string& playerId, bool banned) override;
  Status SetPlayerData(const std::string& playerId, const std::map<std::string, std::string>& values, bool isPublic,
                       int64_t now) override;
  Result<std::optional<PlayerData>> GetPlayerData(const std::string& playerId, const std::vector<std::string>& keys,
                                                  bool includePrivate) override;
  Result<int64_t> AddCurrency(const std::string& playerId, const std::string& code, int64_t delta) override;
  Status SetStatistics(const std::string& playerId, const std::vector<Statistic>& values, int64_t now) override;
  Result<std::vector<Statistic>> GetStatistics(const std::string& playerId,
                                               const std::vector<std::string>& names) override;
  Result<std::vector<LeaderboardEntry>> LeaderboardAroundPlayer(const std::string& statistic,
                                                                const std::string& playerId, int maxResults) override;
  Result<std::vector<LeaderboardEntry>> LeaderboardTop(const std::string& statistic, int64_t startPosition,
                                                       int maxResults) override;
  Result<std::vector<LeaderboardEntry>> FriendsLeaderboardAroundPlayer(const std::string& statistic,
                                                                       const std::string& playerId,
                                                                       int maxResults) override;
  Result<std::vector<FriendRecord>> ListFriends(const std::string& playerId) override;
  Result<FriendChange> AddFriend(const std::string& playerId, const std::string& friendId, int64_t now) override;
  Result<FriendChange> RemoveFriend(const std::string& playerId, const std::string& friendId) override;
  Status WriteEvent(const EventRecord& event) override;
  Result<std::vector<EventRecord>> ListEvents(const std::string& playerId, int limit) override;
  Status SetTitleData(const std::string& key, const std::string& value) override;
  Result<std::map<std::string, std::string>> GetTitleData() override;
  Status AddNews(const NewsItem& item) override;
  Result<std::vector<NewsItem>> GetNews(int count) override;
  Result<int64_t> AddAd(const AdRecord& ad) override;
  Result<std::vector<AdRecord>> ListAds() override;
  Result<std::vector<AdRecord>> AdsFor(const std::string& format, const std::string& unitKey) override;
  Result<bool> CountAd(int64_t adId, AdCount count) override;
  Result<bool> RemoveAd(int64_t adId) override;

 private:
  template <typename Call>
  auto Timed(Call&& call) -> decltype(call());

  Storage& _inner;
  metrics::Histogram& _calls;
  metrics::Counter& _errors;
};

}  // namespace fourinarow::server
