// MeteredStorage: each call forwarded, timed and judged.
#include "server/health/MeteredStorage.h"

#include <chrono>

namespace fourinarow::server {
namespace {
const Status& StatusOf(const Status& status) { return status; }
template <typename T>
const Status& StatusOf(const Result<T>& result) {
  static const Status OK;
  return result.ok() ? OK : result.status();
}
bool DatabaseFailed(const Status& status) {
  return status.code() == static_cast<int>(StatusCode::IoError) || status.code() == static_cast<int>(StatusCode::Corrupt);
}
}  // namespace

template <typename Call>
auto MeteredStorage::Timed(Call&& call) -> decltype(call()) {
  const auto start = std::chrono::steady_clock::now();
  auto outcome = call();
  _calls.Observe(std::chrono::steady_clock::now() - start);
  if (DatabaseFailed(StatusOf(outcome))) _errors.Add();
  return outcome;
}

Result<LoginOutcome> MeteredStorage::Login(const LoginParams& params) {
  return Timed([&] { return _inner.Login(params); });
}
Result<std::optional<SessionRecord>> MeteredStorage::FindSession(const std::string& ticketHash, int64_t now) {
  return Timed([&] { return _inner.FindSession(ticketHash, now); });
}
Status MeteredStorage::DeleteExpiredSessions(int64_t now) {
  return Timed([&] { return _inner.DeleteExpiredSessions(now); });
}
Result<bool> MeteredStorage::DeleteSession(const std::string& ticketHash) {
  return Timed([&] { return _inner.DeleteSession(ticketHash); });
}
Result<std::optional<int64_t>> MeteredStorage::DeleteSessionsOf(const std::string& playerId) {
  return Timed([&] { return _inner.DeleteSessionsOf(playerId); });
}
Result<std::optional<Account>> MeteredStorage::FindAccount(const std::string& playerId) {
  return Timed([&] { return _inner.FindAccount(playerId); });
}
Result<bool> MeteredStorage::SetDisplayName(const std::string& playerId, const std::string& name) {
  return Timed([&] { return _inner.SetDisplayName(playerId, name); });
}
Result<bool> MeteredStorage::SetBanned(const std::string& playerId, bool banned) {
  return Timed([&] { return _inner.SetBanned(playerId, banned); });
}
Status MeteredStorage::SetPlayerData(const std::string& playerId, const std::map<std::string, std::string>& values,
                                     bool isPublic, int64_t now) {
  return Timed([&] { return _inner.SetPlayerData(playerId, values, isPublic, now); });
}
Result<std::optional<PlayerData>> MeteredStorage::GetPlayerData(const std::string& playerId,
                                                                const std::vector<std::string>& keys,
                                                                bool includePrivate) {
  return Timed([&] { return _inner.GetPlayerData(playerId, keys, includePrivate); });
}
Result<int64_t> MeteredStorage::AddCurrency(const std::string& playerId, const std::string& code, int64_t delta) {
  return Timed([&] { return _inner.AddCurrency(playerId, code, delta); });
}
Status MeteredStorage::SetStatistics(const std::string& playerId, const std::vector<Statistic>& values, int64_t now) {
  return Timed([&] { return _inner.SetStatistics(playerId, values, now); });
}
Result<std::vector<Statistic>> MeteredStorage::GetStatistics(const std::string& playerId,
                                                             const std::vector<std::string>& names) {
  return Timed([&] { return _inner.GetStatistics(playerId, names); });
}
Result<std::vector<LeaderboardEntry>> MeteredStorage::LeaderboardAroundPlayer(const std::string& statistic,
                                                                              const std::string& playerId,
                                                                              int maxResults) {
  return Timed([&] { return _inner.LeaderboardAroundPlayer(statistic, playerId, maxResults); });
}
Result<std::vector<LeaderboardEntry>> MeteredStorage::LeaderboardTop(const std::string& statistic,
                                                                     int64_t startPosition, int maxResults) {
  return Timed([&] { return _inner.LeaderboardTop(statistic, startPosition, maxResults); });
}
Result<std::vector<LeaderboardEntry>> MeteredStorage::FriendsLeaderboardAroundPlayer(const std::string& statistic,
                                                                                     const std::string& playerId,
                                                                                     int maxResults) {
  return Timed([&] { return _inner.FriendsLeaderboardAroundPlayer(statistic, playerId, maxResults); });
}
Result<std::vector<FriendRecord>> MeteredStorage::ListFriends(const std::string& playerId) {
  return Timed([&] { return _inner.ListFriends(playerId); });
}
Result<FriendChange> MeteredStorage::AddFriend(const std::string& playerId, const std::string& friendId, int64_t now) {
  return Timed([&] { return _inner.AddFriend(playerId, friendId, now); });
}
Result<FriendChange> MeteredStorage::RemoveFriend(const std::string& playerId, const std::string& friendId) {
  return Timed([&] { return _inner.RemoveFriend(playerId, friendId); });
}
Status MeteredStorage::WriteEvent(const EventRecord& event) {
  return Timed([&] { return _inner.WriteEvent(event); });
}
Result<std::vector<EventRecord>> MeteredStorage::ListEvents(const std::string& playerId, int limit) {
  return Timed([&] { return _inner.ListEvents(playerId, limit); });
}
Status MeteredStorage::SetTitleData(const std::string& key, const std::string& value) {
  return Timed([&] { return _inner.SetTitleData(key, value); });
}
Result<std::map<std::string, std::string>> MeteredStorage::GetTitleData() {
  return Timed([&] { return _inner.GetTitleData(); });
}
Status MeteredStorage::AddNews(const NewsItem& item) {
  return Timed([&] { return _inner.AddNews(item); });
}
Result<std::vector<NewsItem>> MeteredStorage::GetNews(int count) {
  return Timed([&] { return _inner.GetNews(count); });
}
Result<int64_t> MeteredStorage::AddAd(const AdRecord& ad) {
  return Timed([&] { return _inner.AddAd(ad); });
}
Result<std::vector<AdRecord>> MeteredStorage::ListAds() {
  return Timed([&] { return _inner.ListAds(); });
}
Result<std::vector<AdRecord>> MeteredStorage::AdsFor(const std::string& format, const std::string& unitKey) {
  return Timed([&] { return _inner.AdsFor(format, unitKey); });
}
Result<bool> MeteredStorage::CountAd(int64_t adId, AdCount count) {
  return Timed([&] { return _inner.CountAd(adId, count); });
}
Result<bool> MeteredStorage::RemoveAd(int64_t adId) {
  return Timed([&] { return _inner.RemoveAd(adId); });
}

}  // namespace fourinarow::server
