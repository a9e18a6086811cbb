// The back end's HTTP service: one POST route per operation, JSON bodies both ways. The service is
// transport-free at its core (Handle), so that it runs the same under the HTTP server, in tests and
// under the fuzzer; server/http/HttpServer carries it over HTTP (see server/main.cpp).
//
// Every route but the login needs "Authorization: Bearer <session ticket>"; the player is taken from
// the ticket, never from the body. Routes and bodies: docs/PROTOCOL.md.
//
//   BackendService backend(storage, sessions, {});
//   HttpReply reply = backend.Handle("POST", "/v1/friends/list", "Bearer <ticket>", "{}");
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "server/backend/ApiError.h"
#include "server/storage/SessionStore.h"
#include "server/storage/Storage.h"

namespace fourinarow::server {

struct BackendOptions {
  // The "CN" balance of a new account; a fresh install of the game shows 1000 coins offline.
  int64_t initialCoins = 1000;
};

struct HttpReply {
  int status = 200;
  std::string body;      // JSON
  std::string playerId;  // the authenticated player, for the request log; empty when none
  int errorCode = 0;     // 0 on success
};

class BackendService {
 public:
  BackendService(Storage& storage, SessionStore& sessions, BackendOptions options);

  // Answers one request. Never throws; a fault of the request is a 4xx reply with code 1000, a fault
  // of the storage a 503 reply with code 1123.
  HttpReply Handle(std::string_view method, std::string_view path, std::string_view authorization,
                   std::string_view body);

  // The paths of the routes, for the docs and tests.
  std::vector<std::string> RoutePaths() const;

 private:
  struct Context {
    std::string playerId;
  };
  using Handler = std::function<nlohmann::json(Context&, const nlohmann::json&)>;
  struct Route {
    bool needsSession;
    Handler handler;
  };

  void AddRoutes();
  nlohmann::json Login(Context& context, const nlohmann::json& body);
  nlohmann::json UpdateDisplayName(Context& context, const nlohmann::json& body);
  nlohmann::json UpdatePlayerData(Context& context, const nlohmann::json& body);
  nlohmann::json GetPlayerData(Context& context, const nlohmann::json& body);
  nlohmann::json ChangeCurrency(Context& context, const nlohmann::json& body, int sign);
  nlohmann::json UpdateStatistics(Context& context, const nlohmann::json& body);
  nlohmann::json GetStatistics(Context& context, const nlohmann::json& body);
  nlohmann::json Leaderboard(Context& context, const nlohmann::json& body, int kind);
  nlohmann::json GetFriends(Context& context, const nlohmann::json& body);
  nlohmann::json ChangeFriend(Context& context, const nlohmann::json& body, bool add);
  nlohmann::json WriteEvent(Context& context, const nlohmann::json& body);
  nlohmann::json GetTitleNews(Context& context, const nlohmann::json& body);

  Storage& _storage;
  SessionStore& _sessions;
  BackendOptions _options;
  std::map<std::string, Route, std::less<>> _routes;
};

// UTC "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatTimestamp(int64_t unixSeconds);

}  // namespace fourinarow::server
