// HttpBackend: the request bodies, the session ticket on the way out, and the reading of answers.
#include "platform/http/HttpBackend.h"

#include <nlohmann/json.hpp>

#include "platform/Log.h"
#include "platform/MainThreadQueue.h"
#include "platform/http/BackendAnswers.h"

namespace fourinarow {
namespace {
using nlohmann::json;

json StringList(const std::vector<std::string>& items) {
  // Starting from an array makes an empty list go out as []; a default json value would go out as
  // null.
  json out = json::array();
  for (const std::string& item : items) out.push_back(item);
  return out;
}

json EventBodyJson(const EventBodyMap& body) {
  json out = json::object();
  for (const auto& entry : body) {
    const std::string& key = entry.first;  // a named reference: clang 14 cannot capture a structured binding
    std::visit([&](const auto& v) { out[key] = v; }, entry.second);
  }
  return out;
}

// What one HTTP exchange gave: a JSON answer with status 200, or the error.
struct Outcome {
  json answer;
  std::optional<BackendError> error;
};

Outcome Read(const std::string& serverUrl, const HttpAnswer& answer) {
  if (answer.status == 0) return {{}, backend_answers::Unreachable(serverUrl, answer.error)};
  if (answer.status != 200) return {{}, backend_answers::ErrorFromAnswer(answer.status, answer.body)};
  json body = json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return {{}, backend_answers::InvalidAnswer(answer.status, "not JSON")};
  return {std::move(body), std::nullopt};
}
}  // namespace

HttpBackend::HttpBackend(BackendSettings settings, const HttpClientFactory& http) : _settings(std::move(settings)) {
  _http = http({.order = HttpOrder::InOrder,
                .connection = HttpConnection::KeptAlive,
                .drain = SHUTDOWN_DRAIN,
                .deliver = MainThreadQueue::Post});
}

HttpBackend::~HttpBackend() {
  // NOTE: requests already queued (a save made while the app quits) still go out, for at most
  // SHUTDOWN_DRAIN; what is left after that is dropped and the request in flight is cut off. The
  // client goes before the session its hooks use.
  _http.reset();
}

template <typename T>
void HttpBackend::Send(std::string path, json body, std::function<std::optional<T>(const json&)> decode,
                       std::function<void(const T&)> onSuccess, OnError onError,
                       std::function<void(const json&)> onAnswer) {
  HttpRequest request{.method = "POST",
                      .url = _settings.serverUrl + path,
                      .body = body.dump(),
                      .headers = {{"Content-Type", "application/json"}},
                      .connectTimeoutMs = _settings.connectTimeoutMs,
                      .timeoutMs = _settings.requestTimeoutMs};
  // The ticket is read as the request goes out, so a request queued behind the login carries it.
  request.beforeSend = [this](HttpRequest& out) {
    std::lock_guard<std::mutex> lock(_sessionMutex);
    if (!_ticket.empty()) out.headers.emplace_back("Authorization", "Bearer " + _ticket);
  };
  if (onAnswer) {
    request.onArrival = [serverUrl = _settings.serverUrl, decode,
                         onAnswer = std::move(onAnswer)](const HttpAnswer& answer) {
      Outcome outcome = Read(serverUrl, answer);
      if (!outcome.error && decode(outcome.answer)) onAnswer(outcome.answer);
    };
  }
  _http->Request(std::move(request), [serverUrl = _settings.serverUrl, path = std::move(path),
                                      decode = std::move(decode), onSuccess = std::move(onSuccess),
                                      onError = std::move(onError)](const HttpAnswer& answer) {
    Outcome outcome = Read(serverUrl, answer);
    std::optional<T> value;
    if (!outcome.error) {
      value = decode(outcome.answer);
      if (!value) outcome.error = backend_answers::InvalidAnswer(200, "unexpected fields in the answer to " + path);
    }
    if (outcome.error) {
      Log::Warning("back end " + path + ": " + std::to_string(outcome.error->code) + " " + outcome.error->message);
      if (onError) onError(*outcome.error);
      return;
    }
    if (onSuccess) onSuccess(*value);
  });
}

void HttpBackend::SendDone(std::string path, json body, OnDone onSuccess, OnError onError) {
  Send<bool>(std::move(path), std::move(body), backend_answers::Done,
             [onSuccess = std::move(onSuccess)](const bool&) {
               // The check is needed here because this wrapper is never empty itself, so the test
               // in Send can't notice a missing callback.
               if (onSuccess) onSuccess();
             },
             std::move(onError));
}

// The leaderboard routes differ only in path and body; their answers share one format and one
// decoder.
void HttpBackend::SendLeaderboard(std::string path, json body, OnSuccess<std::vector<LeaderboardEntry>> onSuccess,
                                  OnError onError) {
  Send<std::vector<LeaderboardEntry>>(std::move(path), std::move(body), backend_answers::Leaderboard,
                                      std::move(onSuccess), std::move(onError));
}

void HttpBackend::LoginWithCustomId(const std::string& customId, bool createAccount,
                                    OnSuccess<LoginResult> onSuccess, OnError onError) {
  json body = {{"titleId", _settings.titleId}, {"customId", customId}, {"createAccount", createAccount}};
  // The ticket is taken where the answer arrives, before any later request is sent.
  Send<LoginResult>(
      "/v1/login/custom-id", std::move(body), backend_answers::Login, std::move(onSuccess), std::move(onError),
      [this](const json& answer) {
        // Reached only after Login has accepted the answer, so a failed login leaves the earlier
        // ticket and player id as they were.
        std::optional<std::string> ticket = backend_answers::SessionTicket(answer);
        // Ticket and id are replaced under one lock because the main thread may be reading them.
        std::lock_guard<std::mutex> lock(_sessionMutex);
        _ticket = ticket.value_or("");
        // Login has already checked that playerId is a non-empty string, so this read can't fail
        // on its type.
        _playerId = answer.value("playerId", "");
      });
}

void HttpBackend::UpdateDisplayName(const std::string& displayName, OnSuccess<std::string> onSuccess,
                                    OnError onError) {
  // The double braces matter: they make the object {"displayName": "Ann"}, while single braces
  // would make the array ["displayName", "Ann"].
  Send<std::string>("/v1/account/display-name", {{"displayName", displayName}}, backend_answers::DisplayName,
                    std::move(onSuccess), std::move(onError));
}

void HttpBackend::UpdatePlayerData(const std::map<std::string, std::string>& data, DataVisibility visibility,
                                   OnDone onSuccess, OnError onError) {
  // Created as an object so that an empty map is sent as {} and not as null.
  json values = json::object();
  for (const auto& [key, value] : data) values[key] = value;
  // One visibility applies to all keys of the call; data of mixed visibility needs two calls. The
  // words are the ones ReadPlayerData recognizes.
  SendDone("/v1/player-data/update",
           {{"data", values}, {"visibility", visibility == DataVisibility::Public ? "public" : "private"}},
           std::move(onSuccess), std::move(onError));
}

void HttpBackend::GetPlayerData(const std::string& playerId, const std::vector<std::string>& keys,
                                OnSuccess<PlayerDataMap> onSuccess, OnError onError) {
  json body = {{"keys", StringList(keys)}};
  // Without an id the field is left out entirely, not sent as an empty string.
  if (!playerId.empty()) body["playerId"] = playerId;
  Send<PlayerDataMap>("/v1/player-data/get", std::move(body), backend_answers::PlayerData, std::move(onSuccess),
                      std::move(onError));
}

void HttpBackend::AddCurrency(const std::string& currency, int amount, OnSuccess<CurrencyResult> onSuccess,
                              OnError onError) {
  Send<CurrencyResult>("/v1/currency/add", {{"currency", currency}, {"amount", amount}}, backend_answers::Currency,
                       std::move(onSuccess), std::move(onError));
}

void HttpBackend::SubtractCurrency(const std::string& currency, int amount, OnSuccess<CurrencyResult> onSuccess,
                                   OnError onError) {
  // The route gives the direction and amount is sent as it is: taking 5 away sends 5 to this path,
  // not -5 to the add path.
  Send<CurrencyResult>("/v1/currency/subtract", {{"currency", currency}, {"amount", amount}},
                       backend_answers::Currency, std::move(onSuccess), std::move(onError));
}

void HttpBackend::UpdateStatistics(const std::vector<StatisticValue>& statistics, OnDone onSuccess,
                                   OnError onError) {
  json list = json::array();
  // Each pair of pairs becomes an object, as in {"name": "wins", "value": 3}.
  for (const StatisticValue& statistic : statistics) list.push_back({{"name", statistic.name}, {"value", statistic.value}});
  SendDone("/v1/statistics/update", {{"statistics", list}}, std::move(onSuccess), std::move(onError));
}

void HttpBackend::GetStatistics(const std::vector<std::string>& names,
                                OnSuccess<std::vector<StatisticValue>> onSuccess, OnError onError) {
  Send<std::vector<StatisticValue>>("/v1/statistics/get", {{"names", StringList(names)}},
                                    backend_answers::Statistics, std::move(onSuccess), std::move(onError));
}

void HttpBackend::GetLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                             OnSuccess<std::vector<LeaderboardEntry>> onSuccess, OnError onError) {
  SendLeaderboard("/v1/leaderboard/around-player", {{"statistic", statistic}, {"maxResults", maxResults}},
                  std::move(onSuccess), std::move(onError));
}

void HttpBackend::GetLeaderboard(const std::string& statistic, int startPosition, int maxResults,
                                 OnSuccess<std::vector<LeaderboardEntry>> onSuccess, OnError onError) {
  SendLeaderboard("/v1/leaderboard/top",
                  {{"statistic", statistic}, {"startPosition", startPosition}, {"maxResults", maxResults}},
                  std::move(onSuccess), std::move(onError));
}

void HttpBackend::GetFriendsLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                                    OnSuccess<std::vector<LeaderboardEntry>> onSuccess,
                                                    OnError onError) {
  SendLeaderboard("/v1/leaderboard/friends-around-player", {{"statistic", statistic}, {"maxResults", maxResults}},
                  std::move(onSuccess), std::move(onError));
}

void HttpBackend::GetFriendsList(OnSuccess<std::vector<FriendInfo>> onSuccess, OnError onError) {
  // An explicit empty object, since a default json value would be sent as null.
  Send<std::vector<FriendInfo>>("/v1/friends/list", json::object(), backend_answers::Friends, std::move(onSuccess),
                                std::move(onError));
}

void HttpBackend::AddFriend(const std::string& friendPlayerId, OnDone onSuccess, OnError onError) {
  SendDone("/v1/friends/add", {{"friendPlayerId", friendPlayerId}}, std::move(onSuccess), std::move(onError));
}

void HttpBackend::RemoveFriend(const std::string& friendPlayerId, OnDone onSuccess, OnError onError) {
  SendDone("/v1/friends/remove", {{"friendPlayerId", friendPlayerId}}, std::move(onSuccess), std::move(onError));
}

void HttpBackend::WriteEvent(const std::string& eventName, const EventBodyMap& body, OnDone onSuccess,
                             OnError onError) {
  json request = {{"name", eventName}};
  // An event without values is sent with its name alone.
  if (!body.empty()) request["body"] = EventBodyJson(body);
  SendDone("/v1/events/write", std::move(request), std::move(onSuccess), std::move(onError));
}

void HttpBackend::GetTitleNews(int count, OnSuccess<std::vector<TitleNewsItem>> onSuccess, OnError onError) {
  Send<std::vector<TitleNewsItem>>("/v1/title/news", {{"count", count}}, backend_answers::News, std::move(onSuccess),
                                   std::move(onError));
}

bool HttpBackend::IsLoggedIn() const {
  std::lock_guard<std::mutex> lock(_sessionMutex);
  // True means only that a ticket is held; its age isn't checked. It can turn true shortly before
  // the login's onSuccess runs, as the worker stores the ticket first.
  return !_ticket.empty();
}

std::string HttpBackend::PlayerId() const {
  std::lock_guard<std::mutex> lock(_sessionMutex);
  // Returns a copy made under the lock, because a later login may replace the string from the
  // worker thread.
  return _playerId;
}

std::string HttpBackend::SessionTicket() const {
  std::lock_guard<std::mutex> lock(_sessionMutex);
  // The copy doesn't follow later logins, so a holder must ask again after each one.
  return _ticket;
}

}  // namespace fourinarow
