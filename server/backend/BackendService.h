// The back end's HTTP service: one POST route per operation, JSON bodies both ways. The service is
// transport-free at its core (Handle), so that it runs the same under the HTTP server, in tests and
// under the fuzzer; server/http/HttpServer carries it over HTTP (see server/main.cpp).
//
// Every POST route but the login needs "Authorization: Bearer <session ticket>"; the player is taken from
// the ticket, never from the body. Logins and new accounts are limited per client address, writes and
// telemetry per account (HTTP 429, code 1199); what a client may write about its progress follows the
// title's write policy (WritePolicy.h; code 1198). Routes, bodies and limits: docs/PROTOCOL.md.
//
//   BackendService backend(storage, sessions, {});
//   HttpReply reply = backend.Handle("POST", "/v1/friends/list", "Bearer <ticket>", "{}");
//
// The few GET routes are documents that every copy of the game reads before any login (the redirect
// document); they take no ticket and no body.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "server/backend/ApiError.h"
#include "server/backend/RateLimiter.h"
#include "server/backend/WritePolicy.h"
#include "server/storage/SessionStore.h"
#include "server/storage/Storage.h"

namespace fourinarow::server {

// Limits that a fair game never reaches; a count of 0 turns one off.
struct RateLimits {
  Rate loginsPerAddress{60, 60};           // login attempts, right or wrong
  Rate accountsPerAddress{20, 60 * 60};    // new accounts
  Rate writesPerAccount{120, 60};          // name, player data, coins, statistics, friends
  Rate eventsPerAccount{1000, 24 * 60 * 60};  // telemetry events
  Rate adRequestsPerAddress{600, 60};      // house-ad fills, impressions and clicks
};

// A push notification for one recipient, handed to the chat service for delivery.
struct PushDeliveryRequest {
  std::string notificationId;
  std::string pushId;
  std::string recipientId;  // the player the push id belongs to
  std::string senderId;     // the authenticated poster
  std::string heading;      // "contents"/"en"
  std::string data;         // "data"/"data"
};

struct BackendOptions {
  // The "CN" balance of a new account; a fresh install of the game shows 1000 coins offline.
  int64_t initialCoins = 1000;
  // The realtime room service's "HOST:PORT" for the login answer ("realtimeAddress"); none: the
  // field is left out. Called on the request's thread.
  std::function<std::string()> realtimeAddress;
  // The chat service's "HOST:PORT" for the login answer ("chatAddress"); none: left out.
  std::function<std::string()> chatAddress;
  // Hands a push notification to the chat service (any thread); none: /v1/push/notify answers 1123.
  std::function<void(PushDeliveryRequest)> deliverPush;
  // The title ids a login may name; empty: any well-formed one.
  std::vector<std::string> titleIds;
  // Live sessions per account; a login beyond them ends the oldest. 0: no cap.
  int64_t maxSessionsPerAccount = 10;
  RateLimits limits;
};

struct HttpReply {
  int status = 200;
  std::string body;      // JSON
  std::string playerId;  // the authenticated player, for the request log; empty when none
  int errorCode = 0;     // 0 on success
  int64_t retryAfterSeconds = 0;  // > 0 on a 429: seconds until the limit has room again
};

class BackendService {
 public:
  BackendService(Storage& storage, SessionStore& sessions, BackendOptions options);

  // Answers one request from `remoteAddress` (the client's IP address, the key of the per-address
  // limits; in-process callers that pass none share one key). Never throws; a fault of the request
  // is a 4xx reply with code 1000, a fault of the storage a 503 reply with code 1123.
  HttpReply Handle(std::string_view method, std::string_view path, std::string_view authorization,
                   std::string_view body, std::string_view remoteAddress = {});

  // The paths of the POST routes, for the docs and tests.
  std::vector<std::string> RoutePaths() const;
  // The paths of the GET documents (no ticket, no body).
  std::vector<std::string> DocumentPaths() const;

 private:
  struct Context {
    std::string playerId;
    std::string ticketHash;
    std::string address;  // AddressKey of the client
  };
  using Handler = std::function<nlohmann::json(Context&, const nlohmann::json&)>;
  // Which per-account limit a route counts against.
  enum class Limit { None, Write, Event };
  struct Route {
    bool needsSession;
    Handler handler;
    Limit limit = Limit::None;
  };

  void AddRoutes();
  nlohmann::json Login(Context& context, const nlohmann::json& body);
  nlohmann::json Logout(Context& context, const nlohmann::json& body);
  WritePolicy CurrentPolicy();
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
  // PushRoutes.cpp
  nlohmann::json RegisterPush(Context& context, const nlohmann::json& body);
  nlohmann::json NotifyPush(Context& context, const nlohmann::json& body);
  nlohmann::json GetRedirect();
  void TakeAdAllowance(const Context& context);
  nlohmann::json FillAd(Context& context, const nlohmann::json& body);
  nlohmann::json CountAd(Context& context, const nlohmann::json& body, AdCount count);

  Storage& _storage;
  SessionStore& _sessions;
  BackendOptions _options;
  std::map<std::string, Route, std::less<>> _routes;
  std::map<std::string, std::function<nlohmann::json()>, std::less<>> _getRoutes;
  RateLimiter _limiter;
  WriteBudgets _budgets;
};

// UTC "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatTimestamp(int64_t unixSeconds);

}  // namespace fourinarow::server
