// HttpBackend: IBackend over HTTP with JSON bodies, speaking to fourinarow-server (docs/PROTOCOL.md).
// Its HttpClient sends the requests in the order they were made (on the desktop from one worker
// thread, over one kept-alive connection; in the browser one fetch after the other); answers go to
// the main thread through MainThreadQueue::Post. The session ticket of the last successful login is
// kept here and sent as "Authorization: Bearer ..." with every later request.
//
//   HttpBackend backend({.serverUrl = "http://127.0.0.1:7350", .titleId = "FOURINAROW"});
//   backend.GetFriendsList([](const std::vector<FriendInfo>& friends) { ... }, nullptr);
//   ... each frame: MainThreadQueue::RunPending();
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "platform/http/HttpClient.h"
#include "platform/http/IBackend.h"

namespace fourinarow {

class HttpBackend : public IBackend {
 public:
  // `http` makes the client the requests go through (the platform's unless a test hands a fake).
  explicit HttpBackend(BackendSettings settings, const HttpClientFactory& http = CreateHttpClient);
  // How long destruction keeps sending requests that were queued before it.
  static constexpr std::chrono::milliseconds SHUTDOWN_DRAIN{1500};

  // Sends the requests still queued (a save made as the app quits) for at most SHUTDOWN_DRAIN, then
  // drops the rest and cuts off the request in flight (the browser cannot wait: there they go on
  // from the page's event loop). Their callbacks do not run.
  ~HttpBackend() override;
  HttpBackend(const HttpBackend&) = delete;
  HttpBackend& operator=(const HttpBackend&) = delete;

  void LoginWithCustomId(const std::string& customId, bool createAccount, OnSuccess<LoginResult> onSuccess,
                         OnError onError) override;
  void UpdateDisplayName(const std::string& displayName, OnSuccess<std::string> onSuccess, OnError onError) override;
  void UpdatePlayerData(const std::map<std::string, std::string>& data, DataVisibility visibility, OnDone onSuccess,
                        OnError onError) override;
  void GetPlayerData(const std::string& playerId, const std::vector<std::string>& keys,
                     OnSuccess<PlayerDataMap> onSuccess, OnError onError) override;
  void AddCurrency(const std::string& currency, int amount, OnSuccess<CurrencyResult> onSuccess,
                   OnError onError) override;
  void SubtractCurrency(const std::string& currency, int amount, OnSuccess<CurrencyResult> onSuccess,
                        OnError onError) override;
  void UpdateStatistics(const std::vector<StatisticValue>& statistics, OnDone onSuccess, OnError onError) override;
  void GetStatistics(const std::vector<std::string>& names, OnSuccess<std::vector<StatisticValue>> onSuccess,
                     OnError onError) override;
  void GetLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                  OnSuccess<std::vector<LeaderboardEntry>> onSuccess, OnError onError) override;
  void GetLeaderboard(const std::string& statistic, int startPosition, int maxResults,
                      OnSuccess<std::vector<LeaderboardEntry>> onSuccess, OnError onError) override;
  void GetFriendsLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                         OnSuccess<std::vector<LeaderboardEntry>> onSuccess,
                                         OnError onError) override;
  void GetFriendsList(OnSuccess<std::vector<FriendInfo>> onSuccess, OnError onError) override;
  void AddFriend(const std::string& friendPlayerId, OnDone onSuccess, OnError onError) override;
  void RemoveFriend(const std::string& friendPlayerId, OnDone onSuccess, OnError onError) override;
  void WriteEvent(const std::string& eventName, const EventBodyMap& body, OnDone onSuccess, OnError onError) override;
  void GetTitleNews(int count, OnSuccess<std::vector<TitleNewsItem>> onSuccess, OnError onError) override;

  bool IsLoggedIn() const override;
  std::string PlayerId() const override;
  std::string SessionTicket() const override;

 private:
  // Queues a POST of `body` to `path`; on the main thread `decode` reads the answer and the matching
  // callback runs. `onAnswer` runs where the answer arrives (see HttpRequest::onArrival), with an
  // answer that decoded, before any later request goes out.
  template <typename T>
  void Send(std::string path, nlohmann::json body,
            std::function<std::optional<T>(const nlohmann::json&)> decode,
            std::function<void(const T&)> onSuccess, OnError onError,
            std::function<void(const nlohmann::json&)> onAnswer = nullptr);
  void SendDone(std::string path, nlohmann::json body, OnDone onSuccess, OnError onError);
  void SendLeaderboard(std::string path, nlohmann::json body, OnSuccess<std::vector<LeaderboardEntry>> onSuccess,
                       OnError onError);

  const BackendSettings _settings;
  mutable std::mutex _sessionMutex;
  std::string _ticket;
  std::string _playerId;

  // NOTE: its hooks read and write the session above from the client's thread; it is destroyed first.
  std::unique_ptr<HttpClient> _http;
};

}  // namespace fourinarow
