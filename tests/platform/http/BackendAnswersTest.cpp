// How the client reads answers: error bodies and statuses to codes (a failing or garbled server is
// 1123), and answers with missing or mistyped fields refused rather than half-read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/http/BackendAnswers.h"
#include "protocol/ErrorCodes.h"

namespace fourinarow {
namespace {
using nlohmann::json;
namespace codes = protocol::ErrorCode;

// Feeds the answer readers hand-written bodies and checks what they make of them, with no server
// involved. The first test turns pairs of status and body into a BackendError and compares its
// code, status and message. The second reads one complete login answer, then damages copies of it
// one field at a time and expects each to be refused whole. A few small bodies then do the same
// for the leaderboard, friends, currency and news readers.
TEST(BackendAnswers, ErrorAnswersMapToTheServersCodeOr1123) {
  const std::string invalid =
      R"({"error":{"code":1000,"name":"InvalidParams","message":"bad","details":{"Username":["too short","taken"]}}})";
  struct Case {
    const char* what;
    int status;
    std::string body;
    int code;
  };
  // A 4xx status takes its code from the body, provided the code is a number: 1001 is used as it
  // is, while the text "1000" is not. A 5xx status outweighs the body, so the 503 case ignores a
  // well-formed code 1000.
  const std::vector<Case> cases = {
      {"invalid params", 400, invalid, codes::InvalidParams},
      {"not found", 404, R"({"error":{"code":1001,"message":"no account"}})", codes::AccountNotFound},
      {"banned", 403, R"({"error":{"code":1002,"message":"banned","details":{}}})", codes::AccountBanned},
      {"server error with a body", 503, R"({"error":{"code":1000,"message":"x"}})", codes::ServiceUnavailable},
      {"proxy page", 502, "<html>Bad Gateway</html>", codes::ServiceUnavailable},
      {"4xx without an error body", 404, "Not Found", codes::ServiceUnavailable},
      {"error body of the wrong shape", 400, R"({"error":{"code":"1000"}})", codes::ServiceUnavailable},
      {"empty", 400, "", codes::ServiceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackendError error = backend_answers::ErrorFromAnswer(c.status, c.body);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.httpStatus, c.status);
    // Holds for the empty body too, so a message is supplied when the server sent none.
    EXPECT_FALSE(error.message.empty());
  }
  BackendError detailed = backend_answers::ErrorFromAnswer(400, invalid);
  EXPECT_EQ(detailed.message, "bad");
  // Checked first because operator[] on a map would insert an empty entry for a missing key.
  ASSERT_EQ(detailed.details.count("Username"), 1u);
  EXPECT_EQ(detailed.details["Username"], (std::vector<std::string>{"too short", "taken"}));
}

TEST(BackendAnswers, AnswersWithMissingOrMistypedFieldsAreRefused) {
  // The complete answer has to be accepted before the damaged copies mean anything; otherwise they
  // could be refused for some other reason.
  json login = json::parse(R"({
    "playerId":"ABCDEF0123456789","sessionTicket":"t","newlyCreated":true,
    "info":{"account":{"playerId":"ABCDEF0123456789","createdAt":"2024-01-01T00:00:00Z","lastLoginAt":"2024-01-02T00:00:00Z"},
            "profile":{"displayName":"Ann","avatarUrl":""},
            "currencies":{"CN":1000},
            "playerData":{"playerXP":{"value":"5","visibility":"private"},"guestAvatarID":{"value":"2","visibility":"public"}},
            "titleData":{"photongameversion":"1"},
            "statistics":[{"name":"Score","value":3}]}})");
  auto result = backend_answers::Login(login);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->playerId, "ABCDEF0123456789");
  EXPECT_TRUE(result->newlyCreated);
  EXPECT_EQ(result->info.displayName, "Ann");
  EXPECT_EQ(result->info.currencies.at("CN"), 1000);
  EXPECT_EQ(result->info.playerData.at("guestAvatarID").visibility, DataVisibility::Public);
  EXPECT_EQ(result->info.playerData.at("playerXP").visibility, DataVisibility::Private);
  EXPECT_EQ(result->info.titleData.at("photongameversion"), "1");
  ASSERT_EQ(result->info.statistics.size(), 1u);
  EXPECT_EQ(result->info.statistics[0].value, 3);
  EXPECT_EQ(backend_answers::SessionTicket(login), "t");

  // Each entry makes a single change, so a refusal can be traced to that one field, and the label
  // names it in the failure output.
  const std::vector<std::pair<const char*, std::function<void(json&)>>> breakages = {
      {"no player id", [](json& j) { j.erase("playerId"); }},
      {"empty player id", [](json& j) { j["playerId"] = ""; }},
      {"no info", [](json& j) { j.erase("info"); }},
      {"balance as text", [](json& j) { j["info"]["currencies"]["CN"] = "1000"; }},
      {"statistics as object", [](json& j) { j["info"]["statistics"] = json::object(); }},
      {"record without value", [](json& j) { j["info"]["playerData"]["playerXP"].erase("value"); }},
      {"title value a number", [](json& j) { j["info"]["titleData"]["photongameversion"] = 1; }},
      {"player data as array", [](json& j) { j["info"]["playerData"] = json::array({"x"}); }},
      {"not an object", [](json& j) { j = json::array(); }},
  };
  for (const auto& [what, breakage] : breakages) {
    SCOPED_TRACE(what);
    // Every breakage works on a fresh copy, so the damage does not add up from case to case.
    json broken = login;
    breakage(broken);
    EXPECT_FALSE(backend_answers::Login(broken).has_value());
  }
  EXPECT_FALSE(backend_answers::Leaderboard(json::parse(R"({"entries":[{"playerId":"A","position":0}]})")));
  EXPECT_FALSE(backend_answers::Friends(json::parse(R"({"friends":{}})")));
  // A balance has to be a whole number; 1.5 is refused rather than rounded to 1 or 2.
  EXPECT_FALSE(backend_answers::Currency(json::parse(R"({"currency":"CN","balance":1.5})")));
  // 99999999999 is above 2147483647, the largest 32-bit signed value, and is refused instead of
  // being wrapped or clipped.
  EXPECT_FALSE(backend_answers::Currency(json::parse(R"({"currency":"CN","balance":99999999999})")));
  // An empty list is a valid answer, unlike a missing or mistyped one.
  EXPECT_TRUE(backend_answers::News(json::parse(R"({"news":[]})")));
}

}  // namespace
}  // namespace fourinarow
