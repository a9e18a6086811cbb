// BackendAnswers: JSON to records; statuses and error bodies to BackendError.
#include "platform/http/BackendAnswers.h"

#include <climits>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "protocol/ErrorCodes.h"

namespace fourinarow::backend_answers {
namespace {
using nlohmann::json;

// Reads with nlohmann's checked accessors; a missing field or a wrong type throws json::exception,
// which Read turns into none.
template <typename Decode>
auto Read(const json& answer, Decode&& decode) -> std::optional<decltype(decode(answer))> {
  try {
    // For Done this is the only check made, since its decode accepts any object.
    if (!answer.is_object()) return std::nullopt;
    return decode(answer);
  } catch (const json::exception&) {
    // Decoders build their record in a local value, so a failure halfway leaves nothing partly
    // filled for the caller.
    return std::nullopt;
  }
}

// An integer in the range of int; nlohmann's get<int> would silently truncate floats and big numbers.
int ReadInt(const json& value) {
  // A float is refused even when it is whole: 3 passes, 3.0 throws.
  if (!value.is_number_integer()) throw json::type_error::create(302, "not an integer", &value);
  // The parser stores non-negative integers as unsigned, so they are compared as uint64_t. Read as
  // int64_t, 18446744073709551615 would turn into -1 and pass the range test. Here it throws, as
  // do 3000000000 and -3000000000.
  if (value.is_number_unsigned() ? value.get<uint64_t>() > static_cast<uint64_t>(INT_MAX)
                                 : (value.get<int64_t>() < INT_MIN || value.get<int64_t>() > INT_MAX)) {
    throw json::out_of_range::create(406, "integer out of range", &value);
  }
  return static_cast<int>(value.get<int64_t>());
}

// The value when it is an array (or object); iterating other kinds would quietly read nothing.
const json& Array(const json& value) {
  // The exception ends up in Read, so a wrong kind here makes the whole answer none instead of an
  // empty list.
  if (!value.is_array()) throw json::type_error::create(302, "not an array", &value);
  return value;
}
const json& Object(const json& value) {
  if (!value.is_object()) throw json::type_error::create(302, "not an object", &value);
  return value;
}

// A record that lacks its value or visibility fails the whole map, not just its own key.
PlayerDataMap ReadPlayerData(const json& data) {
  PlayerDataMap out;
  for (const auto& [key, record] : Object(data).items()) {
    std::string visibility = record.at("visibility").get<std::string>();
    // Any visibility other than exactly "public" is read as Private, so an unknown word never
    // marks a record as public.
    out[key] = {record.at("value").get<std::string>(),
                visibility == "public" ? DataVisibility::Public : DataVisibility::Private};
  }
  return out;
}

// Takes the object that holds "statistics", not the array itself, so both the login's info and the
// plain statistics answer can be passed in.
std::vector<StatisticValue> ReadStatistics(const json& list) {
  std::vector<StatisticValue> out;
  for (const json& item : Array(list.at("statistics"))) {
    out.push_back({item.at("name").get<std::string>(), ReadInt(item.at("value"))});
  }
  return out;
}
}  // namespace

std::optional<LoginResult> Login(const json& answer) {
  // Every field read with at() outside a contains() test is required. One missing profile field,
  // for example, fails the login as a whole.
  auto result = Read(answer, [](const json& a) {
    LoginResult result;
    result.playerId = a.at("playerId").get<std::string>();
    result.newlyCreated = a.at("newlyCreated").get<bool>();
    const json& info = a.at("info");
    result.info.displayName = info.at("profile").at("displayName").get<std::string>();
    result.info.avatarUrl = info.at("profile").at("avatarUrl").get<std::string>();
    result.info.createdAt = info.at("account").at("createdAt").get<std::string>();
    result.info.lastLoginAt = info.at("account").at("lastLoginAt").get<std::string>();
    for (const auto& [code, balance] : Object(info.at("currencies")).items()) result.info.currencies[code] = ReadInt(balance);
    result.info.playerData = ReadPlayerData(info.at("playerData"));
    for (const auto& [key, value] : Object(info.at("titleData")).items()) result.info.titleData[key] = value.get<std::string>();
    result.info.statistics = ReadStatistics(info);
    // The two addresses may be absent and then stay empty, but one that is present with a wrong
    // type still fails the login.
    if (a.contains("realtimeAddress")) result.realtimeAddress = a.at("realtimeAddress").get<std::string>();
    if (a.contains("chatAddress")) result.chatAddress = a.at("chatAddress").get<std::string>();
    return result;
  });
  // An empty player id counts as unreadable, so a LoginResult that is returned has a non-empty
  // one.
  if (result && result->playerId.empty()) return std::nullopt;
  return result;
}

std::optional<std::string> SessionTicket(const json& answer) {
  auto ticket = Read(answer, [](const json& a) { return a.at("sessionTicket").get<std::string>(); });
  // An empty ticket becomes none, so callers need only one test for "no ticket".
  if (ticket && ticket->empty()) return std::nullopt;
  return ticket;
}

std::optional<std::string> DisplayName(const json& answer) {
  // Unlike the ticket, an empty name is passed on as a valid value.
  return Read(answer, [](const json& a) { return a.at("displayName").get<std::string>(); });
}

std::optional<PlayerDataMap> PlayerData(const json& answer) {
  return Read(answer, [](const json& a) { return ReadPlayerData(a.at("data")); });
}

std::optional<CurrencyResult> Currency(const json& answer) {
  return Read(answer, [](const json& a) {
    return CurrencyResult{a.at("currency").get<std::string>(), ReadInt(a.at("balance"))};
  });
}

std::optional<std::vector<StatisticValue>> Statistics(const json& answer) {
  return Read(answer, [](const json& a) { return ReadStatistics(a); });
}

std::optional<std::vector<LeaderboardEntry>> Leaderboard(const json& answer) {
  return Read(answer, [](const json& a) {
    std::vector<LeaderboardEntry> out;
    // Entries keep the order of the answer, and position is copied from each entry, not counted
    // here. An empty array gives an empty list, which is a success and not none.
    for (const json& e : Array(a.at("entries"))) {
      out.push_back({e.at("playerId").get<std::string>(), e.at("displayName").get<std::string>(),
                     ReadInt(e.at("position")), ReadInt(e.at("value")), e.at("avatarUrl").get<std::string>()});
    }
    return out;
  });
}

std::optional<std::vector<FriendInfo>> Friends(const json& answer) {
  return Read(answer, [](const json& a) {
    std::vector<FriendInfo> out;
    for (const json& f : Array(a.at("friends"))) {
      out.push_back({f.at("playerId").get<std::string>(), f.at("displayName").get<std::string>(),
                     f.at("lastLoginAt").get<std::string>(), f.at("avatarUrl").get<std::string>()});
    }
    return out;
  });
}

std::optional<std::vector<TitleNewsItem>> News(const json& answer) {
  return Read(answer, [](const json& a) {
    std::vector<TitleNewsItem> out;
    for (const json& n : Array(a.at("news"))) {
      out.push_back({n.at("title").get<std::string>(), n.at("body").get<std::string>(),
                     n.at("timestamp").get<std::string>()});
    }
    return out;
  });
}

std::optional<bool> Done(const json& answer) {
  // Fields are ignored: {} and {"x": 1} both succeed, while [] and null give none.
  return Read(answer, [](const json&) { return true; });
}

BackendError ErrorFromAnswer(int httpStatus, std::string_view body) {
  // Text that isn't JSON gives a discarded value, which fails the is_object test below and so
  // leads to the general error.
  json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  std::optional<BackendError> fromBody;
  try {
    if (parsed.is_object() && parsed.contains("error")) {
      const json& error = parsed.at("error");
      BackendError out;
      out.httpStatus = httpStatus;
      out.code = ReadInt(error.at("code"));
      out.message = error.at("message").get<std::string>();
      if (error.contains("details")) {
        // Each field must map to an array of strings. One of another kind throws, and then the
        // code and message already read are dropped as well.
        for (const auto& [field, messages] : Object(error.at("details")).items()) {
          out.details[field] = messages.get<std::vector<std::string>>();
        }
      }
      // Assigned only once everything has been read, so fromBody is either complete or none.
      fromBody = out;
    }
  } catch (const json::exception&) {
    fromBody.reset();
  }
  // The server's code is replaced for a 5xx, for an unreadable body, and for a code of Ok, which
  // would otherwise make a failed request look successful. The message survives when there is one:
  // a 503 with message "busy" gives ServiceUnavailable, status 503 and "busy". A 400 with the body
  // "oops" gives "the back end failed with HTTP status 400".
  if (httpStatus >= 500 || !fromBody || fromBody->code == protocol::ErrorCode::Ok) {
    BackendError out;
    out.code = protocol::ErrorCode::ServiceUnavailable;
    out.httpStatus = httpStatus;
    out.message = fromBody && !fromBody->message.empty()
                      ? fromBody->message
                      : "the back end failed with HTTP status " + std::to_string(httpStatus);
    return out;
  }
  // Other statuses pass the server's own code, message and details on unchanged.
  return *fromBody;
}

BackendError Unreachable(const std::string& serverUrl, const std::string& reason) {
  BackendError out;
  out.code = protocol::ErrorCode::ServiceUnavailable;
  // Status 0 marks that no answer came, which separates this from InvalidAnswer, where the code is
  // the same but the received status is kept.
  out.httpStatus = 0;
  // The words "Cannot resolve" are what the game looks for to report an unreachable back end.
  out.message = "Cannot resolve or reach the back end at " + serverUrl + ": " + reason;
  return out;
}

BackendError InvalidAnswer(int httpStatus, const std::string& what) {
  BackendError out;
  out.code = protocol::ErrorCode::ServiceUnavailable;
  out.httpStatus = httpStatus;
  out.message = "the back end sent an answer that is not valid: " + what;
  return out;
}

}  // namespace fourinarow::backend_answers
