// FakeBackend: an IBackend for unit tests. It records every request and answers it the way the real
// client does: later, on the main thread (through MainThreadQueue), so a test drives the answers with
// the engine's frames. Answers come from the fields below; an operation named in `failing` answers
// every request with that error.
//
//   FakeBackend backend;
//   backend.failing["UpdatePlayerData"] = Error(1123);
//   ...; engine.Advance(0.5);
//   EXPECT_EQ(backend.Count("UpdatePlayerData"), 6);
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/MainThreadQueue.h"
#include "platform/http/IBackend.h"

namespace fourinarow::testing {

// Stands in for the server in memory: an operation packs its arguments into JSON and hands them to
// Answer, which records the call at once, picks the configured error or value, and posts the
// callback to MainThreadQueue. A test can therefore count requests right after making them, but
// sees results only once frames have run. Answers are copied when the request is made, so the
// fields must be filled in beforehand. Operations without a result pass through AnswerDone, which
// adapts them to the same path. Error builds the entries for `failing`.
inline BackendError Error(int code, std::string message = "failed", int httpStatus = 400) {
  BackendError error;
  error.code = code;
  error.httpStatus = httpStatus;
  error.message = std::move(message);
  return error;
}

// Only a successful login changes the state kept here. Writes are recorded but not applied, so a
// later read still returns what the test configured. Requests made before login are recorded and
// answered like the others, which lets a test prove that the caller's own guard stopped them.
class FakeBackend : public IBackend {
 public:
  // The arguments are stored under their parameter names, so a test can compare a whole request
  // with one JSON literal.
  struct Call {
    std::string operation;
    nlohmann::json args;
  };

  // Answers.
  LoginResult loginResult;
  // An id without an entry gives a successful, empty answer; use `failing` to get an error.
  std::map<std::string, PlayerDataMap> playerDataById;  // GetPlayerData, by player id
  // Read by GetStatistics only; the statistics delivered with a login are set separately, in
  // loginResult.info.
  std::vector<StatisticValue> statistics;
  // Shared by all three leaderboard operations and returned whole: the statistic, start position
  // and result limit are recorded but do not filter it.
  std::vector<LeaderboardEntry> leaderboard;
  std::vector<FriendInfo> friendsList;
  std::vector<TitleNewsItem> news;
  // Keys must match the method names exactly, as a misspelt one makes nothing fail. The entry is
  // looked up when the request is made, so adding or erasing one affects later requests only.
  std::map<std::string, BackendError> failing;  // operation name -> the error of every request

  // Grows in request order and includes requests that are answered with an error, so each retry
  // adds an entry.
  std::vector<Call> calls;

  // Returns copies in request order, or an empty list when the operation was not called.
  std::vector<nlohmann::json> ArgsOf(const std::string& operation) const {
    std::vector<nlohmann::json> out;
    for (const Call& call : calls)
      if (call.operation == operation) out.push_back(call.args);
    return out;
  }
  int Count(const std::string& operation) const { return static_cast<int>(ArgsOf(operation).size()); }
  // The player-data writes in order, as {"key": ..., "value": ..., "visibility": "private"|"public"}.
  std::vector<nlohmann::json> DataWrites() const {
    std::vector<nlohmann::json> out;
    for (const nlohmann::json& args : ArgsOf("UpdatePlayerData")) {
      // A request with several keys is split into one entry per key, each repeating the request's
      // visibility. Two keys in one request therefore count as two writes here but as one in
      // Count.
      for (const auto& [key, value] : args["data"].items()) {
        out.push_back({{"key", key}, {"value", value}, {"visibility", args["visibility"]}});
      }
    }
    return out;
  }
  std::vector<std::string> DataWritesOf(const std::string& key) const {
    std::vector<std::string> out;
    for (const nlohmann::json& write : DataWrites())
      if (write["key"] == key) out.push_back(write["value"].get<std::string>());
    return out;
  }
  // Drops the record only: the session, the configured answers and the `failing` entries stay as
  // they are.
  void ClearCalls() { calls.clear(); }

  void LoginWithCustomId(const std::string& customId, bool createAccount, OnSuccess<LoginResult> onSuccess,
                         OnError onError) override {
    // The session flag is set while the request is being made, before the success callback runs,
    // so the callback already sees a logged-in back end. A failing login leaves the flag as it
    // was.
    Answer("LoginWithCustomId", {{"customId", customId}, {"createAccount", createAccount}}, onSuccess, onError,
           loginResult, [this] { _loggedIn = true; });
  }
  void UpdateDisplayName(const std::string& displayName, OnSuccess<std::string> onSuccess, OnError onError) override {
    Answer("UpdateDisplayName", {{"displayName", displayName}}, onSuccess, onError, displayName);
  }
  void UpdatePlayerData(const std::map<std::string, std::string>& data, DataVisibility visibility, OnDone onSuccess,
                        OnError onError) override {
    AnswerDone("UpdatePlayerData",
               {{"data", data}, {"visibility", visibility == DataVisibility::Private ? "private" : "public"}},
               onSuccess, onError);
  }
  void GetPlayerData(const std::string& playerId, const std::vector<std::string>& keys,
                     OnSuccess<PlayerDataMap> onSuccess, OnError onError) override {
    // The answer is put together at request time. Keys without a record are left out rather than
    // reported as errors, so the caller must handle an absent key in a successful reply.
    PlayerDataMap answer;
    auto it = playerDataById.find(playerId);
    if (it != playerDataById.end()) {
      for (const std::string& key : keys)
        if (auto record = it->second.find(key); record != it->second.end()) answer[key] = record->second;
    }
    Answer("GetPlayerData", {{"playerId", playerId}, {"keys", keys}}, onSuccess, onError, answer);
  }
  void AddCurrency(const std::string& currency, int amount, OnSuccess<CurrencyResult> onSuccess,
                   OnError onError) override {
    // No balance is kept, so the reply reports 0 whatever the amount.
    Answer("AddCurrency", {{"currency", currency}, {"amount", amount}}, onSuccess, onError, CurrencyResult{currency, 0});
  }
  void SubtractCurrency(const std::string& currency, int amount, OnSuccess<CurrencyResult> onSuccess,
                        OnError onError) override {
    Answer("SubtractCurrency", {{"currency", currency}, {"amount", amount}}, onSuccess, onError,
           CurrencyResult{currency, 0});
  }
  void UpdateStatistics(const std::vector<StatisticValue>& values, OnDone onSuccess, OnError onError) override {
    nlohmann::json list = nlohmann::json::array();
    for (const StatisticValue& value : values) list.push_back({{"name", value.name}, {"value", value.value}});
    AnswerDone("UpdateStatistics", {{"statistics", list}}, onSuccess, onError);
  }
  void GetStatistics(const std::vector<std::string>& names, OnSuccess<std::vector<StatisticValue>> onSuccess,
                     OnError onError) override {
    // The result follows the order of `statistics`, not of the names asked for, and unknown names
    // are skipped.
    std::vector<StatisticValue> answer;
    for (const StatisticValue& value : statistics)
      for (const std::string& name : names)
        if (value.name == name) answer.push_back(value);
    Answer("GetStatistics", {{"names", names}}, onSuccess, onError, answer);
  }
  void GetLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                  OnSuccess<std::vector<LeaderboardEntry>> onSuccess, OnError onError) override {
    Answer("GetLeaderboardAroundPlayer", {{"statistic", statistic}, {"maxResults", maxResults}}, onSuccess, onError,
           leaderboard);
  }
  void GetLeaderboard(const std::string& statistic, int startPosition, int maxResults,
                      OnSuccess<std::vector<LeaderboardEntry>> onSuccess, OnError onError) override {
    Answer("GetLeaderboard", {{"statistic", statistic}, {"startPosition", startPosition}, {"maxResults", maxResults}},
           onSuccess, onError, leaderboard);
  }
  void GetFriendsLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                         OnSuccess<std::vector<LeaderboardEntry>> onSuccess,
                                         OnError onError) override {
    Answer("GetFriendsLeaderboardAroundPlayer", {{"statistic", statistic}, {"maxResults", maxResults}}, onSuccess,
           onError, leaderboard);
  }
  void GetFriendsList(OnSuccess<std::vector<FriendInfo>> onSuccess, OnError onError) override {
    Answer("GetFriendsList", nlohmann::json::object(), onSuccess, onError, friendsList);
  }
  void AddFriend(const std::string& friendPlayerId, OnDone onSuccess, OnError onError) override {
    AnswerDone("AddFriend", {{"friendPlayerId", friendPlayerId}}, onSuccess, onError);
  }
  void RemoveFriend(const std::string& friendPlayerId, OnDone onSuccess, OnError onError) override {
    AnswerDone("RemoveFriend", {{"friendPlayerId", friendPlayerId}}, onSuccess, onError);
  }
  void WriteEvent(const std::string& eventName, const EventBodyMap& body, OnDone onSuccess, OnError onError) override {
    nlohmann::json map = nlohmann::json::object();
    for (const auto& [key, value] : body) {
      // The visit stores the value with its own type, so a boolean true stays a JSON boolean and
      // does not become the text "true".
      std::visit([&](const auto& v) { map[key] = v; }, value);
    }
    AnswerDone("WriteEvent", {{"name", eventName}, {"body", map}}, onSuccess, onError);
  }
  void GetTitleNews(int count, OnSuccess<std::vector<TitleNewsItem>> onSuccess, OnError onError) override {
    Answer("GetTitleNews", {{"count", count}}, onSuccess, onError, news);
  }

  bool IsLoggedIn() const override { return _loggedIn; }
  // Empty until a login succeeds, even when loginResult already holds an id.
  std::string PlayerId() const override { return _loggedIn ? loginResult.playerId : std::string(); }
  std::string SessionTicket() const override { return _loggedIn ? "ticket" : std::string(); }

 private:
  // The common path of every operation. Callbacks and value are taken by copy because the posted
  // closure runs after this call has returned. Exactly one of the two callbacks is posted, and
  // onSucceeded runs only on success.
  template <typename T>
  void Answer(const std::string& operation, nlohmann::json args, OnSuccess<T> onSuccess, OnError onError, T value,
              std::function<void()> onSucceeded = nullptr) {
    // Recorded before the failure check, so refused requests are counted too; the retry tests
    // depend on this.
    calls.push_back({operation, std::move(args)});
    auto failure = failing.find(operation);
    if (failure != failing.end()) {
      // Copied out of the map because the test may change `failing` before the queue delivers the
      // error.
      BackendError error = failure->second;
      MainThreadQueue::Post([onError, error] {
        if (onError) onError(error);
      });
      return;
    }
    // Runs now rather than in the queue, so its effect is visible before the caller gets its
    // answer.
    if (onSucceeded) onSucceeded();
    MainThreadQueue::Post([onSuccess, value] {
      if (onSuccess) onSuccess(value);
    });
  }
  void AnswerDone(const std::string& operation, nlohmann::json args, OnDone onSuccess, OnError onError) {
    // The type is named explicitly so that it need not be deduced from the lambda. The `true` is a
    // placeholder that the wrapper ignores.
    Answer<bool>(operation, std::move(args),
                 [onSuccess](const bool&) {
                   if (onSuccess) onSuccess();
                 },
                 onError, true);
  }

  // Nothing sets this back to false, so a test that needs the logged-out state must check it
  // before its first successful login.
  bool _loggedIn = false;
};

}  // namespace fourinarow::testing
