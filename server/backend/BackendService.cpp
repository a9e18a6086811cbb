// BackendService: the routes, the session check and the JSON answers.
#include "server/backend/BackendService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>

#include "platform/Log.h"
#include "server/backend/RedirectDocument.h"
#include "server/backend/Requests.h"
#include "server/storage/Crypto.h"

namespace fourinarow::server {
namespace {
using nlohmann::json;

// Answers the game's HTTP requests by looking up the path and running the handler registered for
// it. Handle finds the route, resolves the session ticket, takes from the rate limits, parses the
// body and wraps the handler's JSON in a reply. Handlers decode their request, apply the write
// policy and its budgets where one governs the data, and only then change the storage. They stop
// by throwing an ApiError, which Handle turns into the error answer. The limiter and the budgets
// are shared by all requests, while the Context belongs to one.
enum LeaderboardKind { AROUND_PLAYER = 0, FROM_TOP = 1, FRIENDS_AROUND_PLAYER = 2 };

// Storage results: a failure of the database is logged and answered with 1123.
template <typename T>
T Unwrap(Result<T> result, const char* operation) {
  // The storage's own message goes to the log only; the client gets a general text, so details of
  // the database do not reach it.
  if (!result.ok()) {
    Log::Error(std::string("storage: ") + operation + ": " + result.status().message());
    throw ApiError::Unavailable("the storage is unavailable");
  }
  // Moves the value out, which spares a copy of large results such as a player's data.
  return std::move(result.value());
}

// The counterpart of Unwrap for storage calls that return a status and no value.
void Check(const Status& status, const char* operation) {
  if (!status.ok()) {
    Log::Error(std::string("storage: ") + operation + ": " + status.message());
    throw ApiError::Unavailable("the storage is unavailable");
  }
}

// Decode hands back an error when the body does not fit the request type; throwing it ends the
// handler, and Handle writes the answer. Callers therefore get a request that has passed its
// checks.
template <typename Request>
Request DecodeOrThrow(const json& body) {
  Request request;
  if (auto error = Decode(body, request)) throw *error;
  return request;
}

json PlayerDataJson(const PlayerData& data) {
  // An explicit object, so that a player without data gets {} where a default json value would be
  // written as null.
  json out = json::object();
  for (const auto& [key, record] : data) {
    out[key] = {{"value", record.value},
                {"visibility", record.isPublic ? "public" : "private"},
                {"updatedAt", FormatTimestamp(record.updatedAt)}};
  }
  return out;
}

json StatisticsJson(const std::vector<Statistic>& statistics) {
  // An explicit array, for the same reason: no statistics gives [] and not null.
  json out = json::array();
  for (const Statistic& statistic : statistics) out.push_back({{"name", statistic.name}, {"value", statistic.value}});
  return out;
}

json EntriesJson(const std::vector<LeaderboardEntry>& entries) {
  // An empty leaderboard is likewise sent as []; the entries keep the order in which the storage
  // returned them.
  json out = json::array();
  for (const LeaderboardEntry& entry : entries) {
    out.push_back({{"playerId", entry.playerId},
                   {"displayName", entry.displayName},
                   {"position", entry.position},
                   {"value", entry.value},
                   {"avatarUrl", entry.avatarUrl}});
  }
  return out;
}

// Returns an empty string for a header that is missing, has another scheme or has nothing after
// the prefix, and Handle treats all of these as no ticket. The prefix is matched exactly, so
// "bearer abc" does not count.
std::string BearerTicket(std::string_view authorization) {
  constexpr std::string_view PREFIX = "Bearer ";
  if (authorization.size() <= PREFIX.size() || authorization.substr(0, PREFIX.size()) != PREFIX) return {};
  return std::string(authorization.substr(PREFIX.size()));
}

// A whole number written in decimal digits (an optional leading '-'), as the game writes its
// experience points; none otherwise.
std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  int64_t value = 0;
  // The largest int64_t, 9223372036854775807, has 19 digits, so longer text is refused before it
  // is parsed.
  if (text.empty() || text.size() > 19) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both checks are needed. A 19-digit number such as 9999999999999999999 sets the error, while
  // "12a" parses as 12 without one and shows only in end stopping before the last character.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The player id is left empty, since an error can occur before the session is known; Handle fills
// it in where it has one.
HttpReply ErrorReply(const ApiError& error) {
  return HttpReply{error.httpStatus, error.ToJson().dump(), {}, error.code, error.retryAfterSeconds};
}
}  // namespace

// gmtime_r breaks the time down in UTC, which is what the literal Z states, and writes into a
// local struct, so threads do not share a buffer. 0 becomes 1970-01-01T00:00:00Z.
std::string FormatTimestamp(int64_t unixSeconds) {
  std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

// The routes are in place before the first request can arrive. Their handlers capture this, so the
// service must stay at the address where it was built.
BackendService::BackendService(Storage& storage, SessionStore& sessions, BackendOptions options)
    : _storage(storage), _sessions(sessions), _options(options) {
  AddRoutes();
}

void BackendService::AddRoutes() {
  // Wraps a member function as a route handler; routes that need an extra argument, such as a sign
  // or a leaderboard kind, write their own lambda instead.
  auto with = [this](auto method) {
    return [this, method](Context& context, const json& body) { return (this->*method)(context, body); };
  };
  // Handle takes from these limits only for routes that need a session, as the allowance is
  // counted per player id. A limit given to a route without a session would have no effect.
  const Limit WRITE = Limit::Write;
  // Needs no session because it creates one; Login counts attempts by client address itself.
  _routes["/v1/login/custom-id"] = {false, with(&BackendService::Login)};
  _routes["/v1/logout"] = {true, with(&BackendService::Logout)};
  _routes["/v1/account/display-name"] = {true, with(&BackendService::UpdateDisplayName), WRITE};
  _routes["/v1/player-data/update"] = {true, with(&BackendService::UpdatePlayerData), WRITE};
  _routes["/v1/player-data/get"] = {true, with(&BackendService::GetPlayerData)};
  _routes["/v1/currency/add"] = {true, [this](Context& c, const json& b) { return ChangeCurrency(c, b, +1); },
                                 WRITE};
  _routes["/v1/currency/subtract"] = {true, [this](Context& c, const json& b) { return ChangeCurrency(c, b, -1); },
                                      WRITE};
  _routes["/v1/statistics/update"] = {true, with(&BackendService::UpdateStatistics), WRITE};
  _routes["/v1/statistics/get"] = {true, with(&BackendService::GetStatistics)};
  _routes["/v1/leaderboard/around-player"] = {
      true, [this](Context& c, const json& b) { return Leaderboard(c, b, AROUND_PLAYER); }};
  _routes["/v1/leaderboard/top"] = {true, [this](Context& c, const json& b) { return Leaderboard(c, b, FROM_TOP); }};
  _routes["/v1/leaderboard/friends-around-player"] = {
      true, [this](Context& c, const json& b) { return Leaderboard(c, b, FRIENDS_AROUND_PLAYER); }};
  _routes["/v1/friends/list"] = {true, with(&BackendService::GetFriends)};
  _routes["/v1/friends/add"] = {true, [this](Context& c, const json& b) { return ChangeFriend(c, b, true); },
                                WRITE};
  _routes["/v1/friends/remove"] = {true, [this](Context& c, const json& b) { return ChangeFriend(c, b, false); },
                                   WRITE};
  _routes["/v1/events/write"] = {true, with(&BackendService::WriteEvent), Limit::Event};
  _routes["/v1/title/news"] = {true, with(&BackendService::GetTitleNews)};
  _routes["/v1/push/register"] = {true, with(&BackendService::RegisterPush), WRITE};
  _routes["/v1/push/notify"] = {true, with(&BackendService::NotifyPush), WRITE};
  // The ad routes also run without a session and take their allowance by address inside their
  // handlers.
  _routes["/v1/ads/fill"] = {false, with(&BackendService::FillAd)};
  _routes["/v1/ads/impression"] = {
      false, [this](Context& c, const json& b) { return CountAd(c, b, AdCount::Impression); }};
  _routes["/v1/ads/click"] = {false, [this](Context& c, const json& b) { return CountAd(c, b, AdCount::Click); }};
  // Documents served by GET take neither a context nor a body, so they cannot depend on who asks.
  _getRoutes["/v1/redirect"] = [this] { return GetRedirect(); };
}

// Lists the POST paths only; those served by GET come from DocumentPaths.
std::vector<std::string> BackendService::RoutePaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, route] : _routes) paths.push_back(path);
  return paths;
}

std::vector<std::string> BackendService::DocumentPaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, route] : _getRoutes) paths.push_back(path);
  return paths;
}

HttpReply BackendService::Handle(std::string_view method, std::string_view path, std::string_view authorization,
                                 std::string_view body, std::string_view remoteAddress) {
  Context context;
  // Set before anything can fail, because the per-address limits of logins and ads build their
  // keys from it.
  context.address = AddressKey(remoteAddress);
  try {
    // A GET is answered without looking at the authorization or the body.
    if (method == "GET") {
      auto document = _getRoutes.find(path);
      if (document == _getRoutes.end()) {
        return ErrorReply(ApiError::UnknownOperation("no operation GET " + std::string(path)));
      }
      // The document is built inside the try block, so a storage failure while reading it becomes
      // a 1123 answer like that of other routes.
      return HttpReply{200, document->second().dump(), {}, 0};
    }
    auto route = _routes.find(path);
    // A known path called with another method gets the same 404 as an unknown path.
    if (route == _routes.end() || method != "POST") {
      return ErrorReply(ApiError::UnknownOperation("no operation " + std::string(method) + " " + std::string(path)));
    }
    if (route->second.needsSession) {
      std::string ticket = BearerTicket(authorization);
      if (ticket.empty()) throw ApiError::NotAuthenticated("the request carries no session ticket");
      // A storage failure and an unknown ticket are kept apart: the first throws 1123 from Unwrap
      // and the second gives 401, so an outage does not tell players that their tickets are
      // invalid.
      std::optional<std::string> playerId = Unwrap(_sessions.Resolve(ticket), "resolve session");
      if (!playerId) throw ApiError::NotAuthenticated("the session ticket is unknown or expired");
      // Stored before the limits are checked, so that a refusal below still names the player in
      // its reply.
      context.playerId = std::move(*playerId);
      // Kept for Logout, which ends exactly the session this request was made with.
      context.ticketHash = SessionStore::HashTicket(ticket);
      const Route& chosen = route->second;
      int64_t retryAfter = 0;
      // Taken before the body is parsed, so a malformed write uses up allowance too. The key
      // prefix keeps an account's writes and its telemetry events in separate counts.
      if (chosen.limit == Limit::Write && !_limiter.Take("write/" + context.playerId,
                                                         _options.limits.writesPerAccount, _sessions.Now(), 1,
                                                         &retryAfter)) {
        throw ApiError::TooManyRequests("too many writes from this account: at most " +
                                            std::to_string(_options.limits.writesPerAccount.count) + " per " +
                                            std::to_string(_options.limits.writesPerAccount.periodSeconds) +
                                            " s; try later",
                                        retryAfter);
      }
      if (chosen.limit == Limit::Event && !_limiter.Take("event/" + context.playerId,
                                                         _options.limits.eventsPerAccount, _sessions.Now(), 1,
                                                         &retryAfter)) {
        throw ApiError::TooManyRequests("too many telemetry events from this account: at most " +
                                            std::to_string(_options.limits.eventsPerAccount.count) + " per " +
                                            std::to_string(_options.limits.eventsPerAccount.periodSeconds) +
                                            " s; try later",
                                        retryAfter);
      }
    }
    json request;
    // Comes after the session check, so a caller without a valid ticket gets 401 whatever the body
    // holds, and no work is spent on parsing it.
    if (auto error = ParseBody(body, request)) throw *error;
    json answer = route->second.handler(context, request);
    return HttpReply{200, answer.dump(), context.playerId, 0, 0};
  } catch (const ApiError& error) {
    // ApiError has no base class, so the handler for std::exception below would not catch it. The
    // player id is empty if the failure came before the session was resolved.
    HttpReply reply = ErrorReply(error);
    reply.playerId = context.playerId;
    return reply;
  } catch (const std::exception& error) {
    // Covers what the handlers do not expect, such as an exception from the JSON library. The
    // cause goes to the log and the client sees only a general 503.
    Log::Error(std::string("backend: unexpected failure: ") + error.what());
    HttpReply reply = ErrorReply(ApiError::Unavailable("the server failed"));
    reply.playerId = context.playerId;
    return reply;
  }
}

json BackendService::Login(Context& context, const json& body) {
  // Read once, so that the rate limits and the stored login time of this request agree.
  const int64_t now = _sessions.Now();
  const RateLimits& limits = _options.limits;
  int64_t retryAfter = 0;
  // Counted before the body is decoded, so malformed and failed logins use the address's allowance
  // as well.
  if (!_limiter.Take("login/" + context.address, limits.loginsPerAddress, now, 1, &retryAfter)) {
    throw ApiError::TooManyRequests("too many logins from this address: at most " +
                                        std::to_string(limits.loginsPerAddress.count) + " per " +
                                        std::to_string(limits.loginsPerAddress.periodSeconds) + " s; try later",
                                    retryAfter);
  }
  auto request = DecodeOrThrow<LoginRequest>(body);
  // An empty list accepts any title id.
  if (!_options.titleIds.empty() &&
      std::find(_options.titleIds.begin(), _options.titleIds.end(), request.titleId) == _options.titleIds.end()) {
    throw ApiError::InvalidField("titleId", "is not a title of this server");
  }
  // An address out of new accounts still logs its existing accounts in.
  const std::string accountsKey = "account/" + context.address;
  int64_t accountsRetryAfter = 0;
  // Only asks whether there is room and takes nothing, because it is not yet known whether this
  // login creates an account. The allowance is taken after the storage reports a new one.
  bool mayCreate = _limiter.CanTake(accountsKey, limits.accountsPerAddress, now, 1, &accountsRetryAfter);
  // The session is made first, since the storage call needs the hash and expiry of its ticket. The
  // storage is given only the hash; the ticket itself goes to the client in the answer.
  NewSession session = _sessions.Issue();
  LoginParams params;
  params.customIdHash = Sha256Hex(request.customId);
  // With the allowance used up the storage is asked not to create, so an existing account still
  // logs in and an unknown id comes back as AccountNotFound.
  params.createAccount = request.createAccount && mayCreate;
  params.ticketHash = session.ticketHash;
  params.ticketExpiresAt = session.expiresAt;
  params.now = now;
  params.initialCoins = _options.initialCoins;
  params.maxSessionsPerAccount = _options.maxSessionsPerAccount;
  LoginOutcome outcome = Unwrap(_storage.Login(params), "login");
  if (outcome.created) _limiter.Take(accountsKey, limits.accountsPerAddress, now);
  if (outcome.status == LoginStatus::AccountNotFound) {
    // Tells apart the two causes of AccountNotFound. A client that asked for an account and was
    // held back by the limit gets 429 with the time to wait; one that did not ask for creation
    // gets 404.
    if (request.createAccount && !mayCreate) {
      throw ApiError::TooManyRequests("too many new accounts from this address: at most " +
                                          std::to_string(limits.accountsPerAddress.count) + " per " +
                                          std::to_string(limits.accountsPerAddress.periodSeconds) +
                                          " s; try later",
                                      accountsRetryAfter);
    }
    throw ApiError::AccountNotFound("no account with this custom id");
  }
  if (outcome.status == LoginStatus::AccountBanned) throw ApiError::AccountBanned();
  // Set only once the login has succeeded, so the reply to a refused or banned login carries no
  // player id.
  context.playerId = outcome.info.account.playerId;

  const CombinedInfo& info = outcome.info;
  json currencies = json::object();
  for (const auto& [code, balance] : info.currencies) currencies[code] = balance;
  json titleData = json::object();
  for (const auto& [key, value] : info.titleData) titleData[key] = value;
  json answer = {{"playerId", info.account.playerId},
          {"sessionTicket", session.ticket},
          {"ticketExpiresAt", FormatTimestamp(session.expiresAt)},
          {"newlyCreated", outcome.created},
          {"info",
           {{"account",
             {{"playerId", info.account.playerId},
              {"createdAt", FormatTimestamp(info.account.createdAt)},
              {"lastLoginAt", FormatTimestamp(info.account.lastLoginAt)}}},
            {"profile", {{"displayName", info.account.displayName}, {"avatarUrl", info.account.avatarUrl}}},
            {"currencies", currencies},
            {"playerData", PlayerDataJson(info.playerData)},
            {"titleData", titleData},
            {"statistics", StatisticsJson(info.statistics)}}}};
  // The address is asked for at each login. The field is left out when no function was given or
  // when it returns an empty address, so clients must treat it as optional.
  if (_options.realtimeAddress) {
    if (std::string address = _options.realtimeAddress(); !address.empty()) answer["realtimeAddress"] = address;
  }
  if (_options.chatAddress) {
    if (std::string address = _options.chatAddress(); !address.empty()) answer["chatAddress"] = address;
  }
  return answer;
}

json BackendService::Logout(Context& context, const json& body) {
  // The returned value is dropped, so only a storage failure makes a logout fail.
  Unwrap(_storage.DeleteSession(context.ticketHash), "end session");
  return json::object();
}

// Reads the title data on each call and keeps no copy in the service, so a policy changed in the
// database needs no restart here. A policy that cannot be read is logged and does not stop the
// request.
WritePolicy BackendService::CurrentPolicy() {
  std::map<std::string, std::string> titleData = Unwrap(_storage.GetTitleData(), "read title data");
  std::string fault;
  WritePolicy policy = WritePolicy::FromTitleData(titleData, &fault);
  if (!fault.empty()) Log::Error("title data: " + fault + "; the default write policy applies");
  return policy;
}

json BackendService::UpdateDisplayName(Context& context, const json& body) {
  auto request = DecodeOrThrow<UpdateDisplayNameRequest>(body);
  // False means that the storage found no such player, which is not a failure of the database.
  if (!Unwrap(_storage.SetDisplayName(context.playerId, request.displayName), "set display name")) {
    throw ApiError::AccountNotFound("no player " + context.playerId);
  }
  return {{"displayName", request.displayName}};
}

json BackendService::UpdatePlayerData(Context& context, const json& body) {
  auto request = DecodeOrThrow<UpdatePlayerDataRequest>(body);
  std::vector<std::string> governed;
  WritePolicy policy;
  bool policyRead = false;
  for (const auto& [key, value] : request.data) {
    // The policy is read at the first key, so an update without data skips the query, and one with
    // many keys makes it once.
    if (!policyRead) {
      policy = CurrentPolicy();
      policyRead = true;
    }
    // Keys that the policy does not govern may hold any text and skip the checks below.
    if (policy.Governs(WritePolicy::Kind::PlayerData, key)) governed.push_back(key);
  }
  if (!governed.empty()) {
    std::optional<PlayerData> stored =
        Unwrap(_storage.GetPlayerData(context.playerId, governed, /*includePrivate=*/true), "get player data");
    std::map<std::string, int64_t> increases;
    for (const std::string& key : governed) {
      int64_t before = 0;
      if (stored) {
        auto it = stored->find(key);
        // A missing key, or a stored text that is no whole number, counts as 0. With "150" stored
        // and "180" sent, the change is judged from 150 to 180 and the increase is 30.
        if (it != stored->end()) before = ParseWholeNumber(it->second.value).value_or(0);
      }
      std::optional<int64_t> after = ParseWholeNumber(request.data[key]);
      if (!after) throw ApiError::WriteRefused("data." + key, "must be a whole number in decimal digits");
      if (auto refusal = policy.CheckChange(WritePolicy::Kind::PlayerData, key, before, *after)) throw *refusal;
      increases[key] = *after - before;
    }
    // Spent in one call after every governed key has passed its own check, so a refused key costs
    // no budget. A refusal here also comes before the write, so none of the request's data is
    // stored.
    if (auto refusal = _budgets.Spend(policy, WritePolicy::Kind::PlayerData, context.playerId, increases,
                                      _sessions.Now())) {
      throw *refusal;
    }
  }
  Check(_storage.SetPlayerData(context.playerId, request.data, request.isPublic, _sessions.Now()), "set player data");
  return json::object();
}

json BackendService::GetPlayerData(Context& context, const json& body) {
  auto request = DecodeOrThrow<GetPlayerDataRequest>(body);
  std::string playerId = request.playerId.empty() ? context.playerId : request.playerId;
  // Private records are included for the owner alone. An empty player id means the caller, and
  // naming one's own id explicitly has the same effect.
  bool isOwner = playerId == context.playerId;
  std::optional<PlayerData> data =
      Unwrap(_storage.GetPlayerData(playerId, request.keys, /*includePrivate=*/isOwner), "get player data");
  if (!data) throw ApiError::AccountNotFound("no player " + playerId);
  return {{"playerId", playerId}, {"data", PlayerDataJson(*data)}};
}

json BackendService::ChangeCurrency(Context& context, const json& body, int sign) {
  auto request = DecodeOrThrow<CurrencyRequest>(body);
  WritePolicy policy = CurrentPolicy();
  // The amount is made signed by the route: 50 becomes 50 for add and -50 for subtract, and both
  // the policy and the budget see that sign.
  const int64_t delta = sign * request.amount;
  // Balances stay within 0 and INT32_MAX on their own: only the change is judged.
  if (auto refusal = policy.CheckStep(WritePolicy::Kind::Currency, request.currency, delta)) throw *refusal;
  if (auto refusal = _budgets.Spend(policy, WritePolicy::Kind::Currency, context.playerId,
                                    {{request.currency, delta}}, _sessions.Now())) {
    throw *refusal;
  }
  int64_t balance = Unwrap(_storage.AddCurrency(context.playerId, request.currency, sign * request.amount),
                           "change currency");
  return {{"currency", request.currency}, {"balance", balance}};
}

json BackendService::UpdateStatistics(Context& context, const json& body) {
  auto request = DecodeOrThrow<UpdateStatisticsRequest>(body);
  WritePolicy policy = CurrentPolicy();
  std::vector<std::string> names;
  for (const auto& [name, value] : request.statistics) names.push_back(name);
  std::map<std::string, int64_t> before;
  // Only statistics the player already has come back here; the loop below takes the others as 0.
  for (const Statistic& statistic : Unwrap(_storage.GetStatistics(context.playerId, names), "get statistics")) {
    before[statistic.name] = statistic.value;
  }
  std::map<std::string, int64_t> increases;
  for (const auto& [name, value] : request.statistics) {
    // The count check avoids adding an entry to the map. A first value of 7 is judged as a change
    // from 0 to 7 and an increase of 7.
    int64_t old = before.count(name) ? before[name] : 0;
    if (auto refusal = policy.CheckChange(WritePolicy::Kind::Statistic, name, old, value)) throw *refusal;
    increases[name] = value - old;
  }
  // As with player data, the budget is touched only when every statistic has passed, and nothing
  // is stored before both checks are through.
  if (auto refusal = _budgets.Spend(policy, WritePolicy::Kind::Statistic, context.playerId, increases,
                                    _sessions.Now())) {
    throw *refusal;
  }
  std::vector<Statistic> statistics;
  for (auto& [name, value] : request.statistics) statistics.push_back({name, value});
  Check(_storage.SetStatistics(context.playerId, statistics, _sessions.Now()), "set statistics");
  return json::object();
}

json BackendService::GetStatistics(Context& context, const json& body) {
  auto request = DecodeOrThrow<GetStatisticsRequest>(body);
  return {{"statistics", StatisticsJson(Unwrap(_storage.GetStatistics(context.playerId, request.names),
                                               "get statistics"))}};
}

json BackendService::Leaderboard(Context& context, const json& body, int kind) {
  LeaderboardRequest request;
  // Calls Decode directly because of its extra argument: the start position belongs to the request
  // only when listing from the top.
  if (auto error = Decode(body, request, /*withStart=*/kind == FROM_TOP)) throw *error;
  std::vector<LeaderboardEntry> entries;
  switch (kind) {
    case AROUND_PLAYER:
      entries = Unwrap(_storage.LeaderboardAroundPlayer(request.statistic, context.playerId, request.maxResults),
                       "leaderboard around player");
      break;
    case FROM_TOP:
      entries = Unwrap(_storage.LeaderboardTop(request.statistic, request.startPosition, request.maxResults),
                       "leaderboard from the top");
      break;
    // The kind is a plain int, so this branch takes any value but the first two; AddRoutes passes
    // FRIENDS_AROUND_PLAYER for it.
    default:
      entries = Unwrap(
          _storage.FriendsLeaderboardAroundPlayer(request.statistic, context.playerId, request.maxResults),
          "friends leaderboard");
      break;
  }
  return {{"statistic", request.statistic}, {"entries", EntriesJson(entries)}};
}

json BackendService::GetFriends(Context& context, const json& body) {
  std::vector<FriendRecord> friends = Unwrap(_storage.ListFriends(context.playerId), "list friends");
  json out = json::array();
  for (const FriendRecord& record : friends) {
    out.push_back({{"playerId", record.playerId},
                   {"displayName", record.displayName},
                   {"lastLoginAt", FormatTimestamp(record.lastLoginAt)},
                   {"avatarUrl", record.avatarUrl}});
  }
  return {{"friends", out}};
}

json BackendService::ChangeFriend(Context& context, const json& body, bool add) {
  auto request = DecodeOrThrow<FriendRequest>(body);
  // Checked for adding and removing alike, before the storage is asked.
  if (request.friendPlayerId == context.playerId) {
    throw ApiError::InvalidField("friendPlayerId", "is the player's own id");
  }
  FriendChange change = add ? Unwrap(_storage.AddFriend(context.playerId, request.friendPlayerId, _sessions.Now()),
                                     "add friend")
                            : Unwrap(_storage.RemoveFriend(context.playerId, request.friendPlayerId),
                                     "remove friend");
  if (change == FriendChange::PlayerNotFound) throw ApiError::AccountNotFound("no player " + request.friendPlayerId);
  // The same result means opposite things by direction: adding an existing friend gives 1012,
  // removing someone who is no friend gives 1013.
  if (change == FriendChange::AlreadyInThatState) throw add ? ApiError::AlreadyFriends() : ApiError::NotFriends();
  return json::object();
}

json BackendService::WriteEvent(Context& context, const json& body) {
  auto request = DecodeOrThrow<WriteEventRequest>(body);
  // An event without a body is stored with an empty string, since dumping a null value would store
  // the text "null".
  EventRecord event{context.playerId, request.name, request.body.is_null() ? std::string() : request.body.dump(),
                    _sessions.Now()};
  Check(_storage.WriteEvent(event), "write event");
  return json::object();
}

json BackendService::GetTitleNews(Context& context, const json& body) {
  auto request = DecodeOrThrow<TitleNewsRequest>(body);
  json out = json::array();
  for (const NewsItem& item : Unwrap(_storage.GetNews(request.count), "get news")) {
    out.push_back({{"title", item.title}, {"body", item.body}, {"timestamp", FormatTimestamp(item.createdAt)}});
  }
  return {{"news", out}};
}

json BackendService::GetRedirect() {
  std::map<std::string, std::string> titleData = Unwrap(_storage.GetTitleData(), "read title data");
  auto stored = titleData.find(std::string(REDIRECT_TITLE_DATA_KEY));
  // No stored document is the normal state and is not logged. A storage failure is different:
  // Unwrap has then already thrown, and the client gets 1123 rather than the default document.
  if (stored == titleData.end()) return DefaultRedirectDocument();
  std::string fault;
  std::optional<json> document = ParseRedirectDocument(stored->second, &fault);
  if (!document) {
    // The admin command checks what it stores; this is a document written some other way.
    Log::Error("title data: " + fault + "; the redirect route answers that nothing is suspended");
    return DefaultRedirectDocument();
  }
  return *document;
}

void BackendService::TakeAdAllowance(const Context& context) {
  // Fills, impressions and clicks draw on one allowance per address, so showing an ad and counting
  // its impression and a click takes three.
  const Rate& rate = _options.limits.adRequestsPerAddress;
  int64_t retryAfter = 0;
  if (!_limiter.Take("ad/" + context.address, rate, _sessions.Now(), 1, &retryAfter)) {
    throw ApiError::TooManyRequests("too many ad requests from this address: at most " + std::to_string(rate.count) +
                                        " per " + std::to_string(rate.periodSeconds) + " s; try later",
                                    retryAfter);
  }
}

// The house ads go to every copy of the game, logged in or not (ads show from the start of the app).
json BackendService::FillAd(Context& context, const json& body) {
  auto request = DecodeOrThrow<AdFillRequest>(body);
  TakeAdAllowance(context);
  Result<std::vector<AdRecord>> ads = _storage.AdsFor(request.format, request.unit);
  // A storage that reports itself unavailable is answered as "no ad", without a log line, so the
  // game just shows none. Other failures go through Unwrap and become 1123.
  if (!ads.ok() && ads.status().code() == static_cast<int>(StatusCode::Unavailable)) return {{"ad", nullptr}};
  std::vector<AdRecord> inventory = Unwrap(std::move(ads), "house ads");
  if (inventory.empty()) return {{"ad", nullptr}};
  // The storage decides the order, and the first ad is the one served.
  const AdRecord& ad = inventory.front();
  // The unit is the one the client asked for, not one read from the record, as an ad may serve all
  // units of its format.
  return {{"ad",
           {{"adId", ad.id},
            {"format", ad.format},
            {"unit", request.unit},
            {"image", ad.image},
            {"title", ad.title},
            {"url", ad.url}}}};
}

json BackendService::CountAd(Context& context, const json& body, AdCount count) {
  auto request = DecodeOrThrow<AdCountRequest>(body);
  TakeAdAllowance(context);
  // False means the id matched no ad, which is answered as a bad field with 400 and not as a
  // storage failure.
  if (!Unwrap(_storage.CountAd(request.adId, count), "count ad")) {
    throw ApiError::InvalidField("adId", "is not an ad of this server");
  }
  return json::object();
}

}  // namespace fourinarow::server
