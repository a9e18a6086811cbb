// IBackend: the game's door to the back end, one method per operation. Every method returns at once;
// the request runs elsewhere and later exactly one of its two callbacks runs on the main thread (from
// MainThreadQueue::RunPending). A callback may be empty. Requests are sent in the order they were
// made. After a successful login every request carries its session ticket.
//
// HttpBackend is the real implementation; game-side tests use a fake.
//
//   backend.LoginWithCustomId(deviceId, true,
//       [](const LoginResult& result) { ... },
//       [](const BackendError& error) { ... });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/http/BackendTypes.h"

namespace fourinarow {

class IBackend {
 public:
  template <typename T>
  using OnSuccess = std::function<void(const T&)>;
  using OnDone = std::function<void()>;
  using OnError = std::function<void(const BackendError&)>;

  virtual ~IBackend() = default;

  // Logs in with the device's custom id, creating the account when missing and `createAccount`.
  virtual void LoginWithCustomId(const std::string& customId, bool createAccount, OnSuccess<LoginResult> onSuccess,
                                 OnError onError) = 0;
  // Succeeds with the name the server stored.
  virtual void UpdateDisplayName(const std::string& displayName, OnSuccess<std::string> onSuccess,
                                 OnError onError) = 0;
  virtual void UpdatePlayerData(const std::map<std::string, std::string>& data, DataVisibility visibility,
                                OnDone onSuccess, OnError onError) = 0;
  // Another player's data (`playerId`; empty for the local player) restricted to `keys` (all when
  // empty). Of other players only public keys come back.
  virtual void GetPlayerData(const std::string& playerId, const std::vector<std::string>& keys,
                             OnSuccess<PlayerDataMap> onSuccess, OnError onError) = 0;
  virtual void AddCurrency(const std::string& currency, int amount, OnSuccess<CurrencyResult> onSuccess,
                           OnError onError) = 0;
  virtual void SubtractCurrency(const std::string& currency, int amount, OnSuccess<CurrencyResult> onSuccess,
                                OnError onError) = 0;
  virtual void UpdateStatistics(const std::vector<StatisticValue>& statistics, OnDone onSuccess,
                                OnError onError) = 0;
  // The local player's statistics restricted to `names` (all when empty).
  virtual void GetStatistics(const std::vector<std::string>& names, OnSuccess<std::vector<StatisticValue>> onSuccess,
                             OnError onError) = 0;
  virtual void GetLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                          OnSuccess<std::vector<LeaderboardEntry>> onSuccess, OnError onError) = 0;
  virtual void GetLeaderboard(const std::string& statistic, int startPosition, int maxResults,
                              OnSuccess<std::vector<LeaderboardEntry>> onSuccess, OnError onError) = 0;
  virtual void GetFriendsLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                                 OnSuccess<std::vector<LeaderboardEntry>> onSuccess,
                                                 OnError onError) = 0;
  virtual void GetFriendsList(OnSuccess<std::vector<FriendInfo>> onSuccess, OnError onError) = 0;
  virtual void AddFriend(const std::string& friendPlayerId, OnDone onSuccess, OnError onError) = 0;
  virtual void RemoveFriend(const std::string& friendPlayerId, OnDone onSuccess, OnError onError) = 0;
  // An empty body sends the event without one.
  virtual void WriteEvent(const std::string& eventName, const EventBodyMap& body, OnDone onSuccess,
                          OnError onError) = 0;
  // The newest `count` news items, newest first.
  virtual void GetTitleNews(int count, OnSuccess<std::vector<TitleNewsItem>> onSuccess, OnError onError) = 0;

  // Whether a login has succeeded; the id and ticket it brought (empty before). Any thread.
  virtual bool IsLoggedIn() const = 0;
  virtual std::string PlayerId() const = 0;
  // For the realtime and chat services, which authenticate with the same ticket.
  virtual std::string SessionTicket() const = 0;
};

}  // namespace fourinarow
