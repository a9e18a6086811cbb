// HttpBackend: IBackend over HTTP with JSON bodies, speaking to fourinarow-server (docs/PROTOCOL.md).
// One worker thread sends the requests in the order they were made, over one kept-alive connection;
// answers go to the main thread through MainThreadQueue::Post. The session ticket of the last
// successful login is kept here and sent as "Authorization: Bearer ..." with every later request.
//
//   HttpBackend backend({.serverUrl = "http://127.0.0.1:7350", .titleId = "FOURINAROW"});
//   backend.GetFriendsList([](const std::vector<FriendInfo>& friends) { ... }, nullptr);
//   ... each frame: MainThreadQueue::RunPending();
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "platform/http/IBackend.h"

namespace httplib {
class Client;
}

namespace fourinarow {

class HttpBackend : public IBackend {
 public:
  explicit HttpBackend(BackendSettings settings);
  // How long destruction keeps sending requests that were queued before it.
  static constexpr std::chrono::milliseconds SHUTDOWN_DRAIN{1500};

  // Sends the requests still queued (a save made as the app quits) for at most SHUTDOWN_DRAIN, then
  // drops the rest and cuts off the request in flight. Answers are posted to the main thread as usual;
  // they run only if a frame still runs.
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
  // What one HTTP exchange gave: a JSON answer with status 200, or the error. Defined in
  // HttpBackend.cpp, the only file that builds or reads one.
  struct Outcome;

  // Queues a POST of `body` to `path`; on the worker, `decode` reads the answer and the matching
  // callback is posted to the main thread.
  template <typename T>
  void Send(std::string path, nlohmann::json body,
            std::function<std::optional<T>(const nlohmann::json&)> decode,
            std::function<void(const T&)> onSuccess, OnError onError,
            std::function<void(const nlohmann::json&)> onAnswer = nullptr);
  void SendDone(std::string path, nlohmann::json body, OnDone onSuccess, OnError onError);
  void SendLeaderboard(std::string path, nlohmann::json body, OnSuccess<std::vector<LeaderboardEntry>> onSuccess,
                       OnError onError);
  Outcome Exchange(const std::string& path, const std::string& body);
  void Enqueue(std::function<void()> task);
  void WorkerLoop();

  const BackendSettings _settings;
  mutable std::mutex _sessionMutex;
  std::string _ticket;
  std::string _playerId;

  std::mutex _queueMutex;
  std::condition_variable _queueChanged;
  std::deque<std::function<void()>> _queue;
  bool _stopping = false;
  bool _workerFinished = false;
  std::condition_variable _workerDone;
  std::unique_ptr<httplib::Client> _client;  // used on the worker only
  std::thread _worker;
};

}  // namespace fourinarow
