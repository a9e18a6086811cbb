// fourinarow-server as a black box, on its limits: the title it serves, the rate limits per address
// and per account (429, 1199), logout, the cap on live sessions and the admin command that ends them,
// and the write policy in title data (403, 1198). Each test starts the real binary with the flags it
// is about.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/ErrorCodes.h"
#include "support/ServerProcess.h"
#include "support/StorageParam.h"

namespace fourinarow {
namespace {
using nlohmann::json;
using testing::JsonReply;
using testing::PostJson;
using testing::RunServerAdmin;
using testing::ServerProcess;
namespace codes = protocol::ErrorCode;

// Passed to the server as --title-id and sent by LoginReply unless a test names another, so both
// sides agree by default.
constexpr const char* TITLE = "4INAROW";

// What a login hands back. A field missing from the answer becomes an empty string.
struct Session {
  std::string playerId;
  std::string ticket;
};

// Runs each test once per storage kind. GoogleTest builds a new fixture for every test, so limits
// and accounts start afresh. SetUp starts no server because the flags differ: a test calls Start
// first, since LoginReply, Login and Post all dereference `server`.
class ServerLimitsTest : public ::testing::TestWithParam<testing::StorageKind> {
 protected:
  void SetUp() override { FOURINAROW_REQUIRE_STORAGE(GetParam()); }

  void Start(std::vector<std::string> args) {
    args.insert(args.end(), {"--title-id", TITLE});
    server = std::make_unique<ServerProcess>(
        testing::ServerProcessOptions{.dbPath = {}, .extraArgs = args, .storage = GetParam()});
    ASSERT_TRUE(server->Start()) << server->LogText();
  }

  // Returns the answer unjudged, so refusals can be checked too. With `create` false an unknown
  // custom id gets 404 instead of a new account.
  JsonReply LoginReply(const std::string& customId, bool create = true, const std::string& title = TITLE) {
    return PostJson(server->port(), "/v1/login/custom-id",
                    {{"titleId", title}, {"customId", customId}, {"createAccount", create}});
  }

  // For logins that must succeed. It uses EXPECT because GoogleTest's ASSERT macros need a
  // function returning void.
  Session Login(const std::string& customId) {
    JsonReply reply = LoginReply(customId);
    EXPECT_EQ(reply.status, 200) << reply.text;
    return {reply.body.value("playerId", ""), reply.body.value("sessionTicket", "")};
  }

  JsonReply Post(const std::string& path, const json& body, const Session& session) {
    return PostJson(server->port(), path, body, session.ticket);
  }

  // Checks status, code and the name that belongs to the code. The guard matters because `reply`
  // is const: indexing a const json object with a missing key is undefined, so an answer of
  // another shape fails the first checks instead.
  static void ExpectError(const JsonReply& reply, int status, int code) {
    EXPECT_EQ(reply.status, status) << reply.text;
    EXPECT_EQ(reply.ErrorCode(), code) << reply.text;
    if (reply.body.is_object() && reply.body.contains("error")) {
      EXPECT_EQ(reply.body["error"]["name"], std::string(protocol::ErrorCodeName(code)));
    }
  }

  // Null until Start; destroyed with the fixture at the end of each test.
  std::unique_ptr<ServerProcess> server;
};

TEST_P(ServerLimitsTest, OnlyTheServersTitleLogsIn) {
  Start({});
  EXPECT_EQ(LoginReply("device-title").status, 200);
  // "4inarow" differs from the served title only in case, so the match is case-sensitive.
  for (const char* other : {"FOURINAROW", "4inarow", "OTHER-GAME"}) {
    SCOPED_TRACE(other);
    JsonReply reply = LoginReply("device-title", true, other);
    ExpectError(reply, 400, codes::InvalidParams);
    EXPECT_TRUE(reply.body["error"]["details"].contains("titleId")) << reply.text;
  }
}

TEST_P(ServerLimitsTest, WrongIdLoginsAndNewAccountsFromOneAddressAreLimited) {
  // The two budgets are spent side by side. The first three logins take 3 of 8 attempts and all 3
  // new accounts, which leaves logins but no accounts.
  Start({"--login-limit", "8", "--account-limit", "3"});
  Session known = Login("device-known");  // 1 login, 1 new account
  EXPECT_EQ(LoginReply("device-new-1").status, 200);
  EXPECT_EQ(LoginReply("device-new-2").status, 200);
  // The address is out of new accounts: a fourth is refused, an existing account still logs in.
  ExpectError(LoginReply("device-new-3"), 429, codes::TooManyRequests);
  // This still asks for createAccount, yet passes: only an account really made uses up the account
  // limit. The equal playerId below shows that the old account was found.
  JsonReply again = LoginReply("device-known");
  EXPECT_EQ(again.status, 200) << again.text;
  EXPECT_EQ(again.body.value("playerId", ""), known.playerId);
  // Guessing custom ids: the attempts count whatever their outcome (5 so far of 8).
  for (int i = 0; i < 3; ++i) ExpectError(LoginReply("guess-" + std::to_string(i), false), 404, codes::AccountNotFound);
  // The refused "device-new-3" was counted as an attempt as well: 3 logins, that refusal,
  // "device-known" and 3 guesses make 8. Had it been free, this would be the eighth attempt and
  // get 404.
  ExpectError(LoginReply("guess-x", false), 429, codes::TooManyRequests);
  // An id that exists is refused too, since the limit belongs to the address and not to the
  // account.
  ExpectError(LoginReply("device-known"), 429, codes::TooManyRequests);
  EXPECT_EQ(Post("/v1/friends/list", json::object(), known).status, 200) << "sessions are not login attempts";
}

// A 429 tells the client when to come back: the seconds until the bucket that refused it has room.
TEST_P(ServerLimitsTest, ARefusalOverALimitCarriesRetryAfter) {
  Start({"--login-limit", "2", "--write-limit", "3"});  // one login every 30 s, one write every 20 s
  httplib::Client client("127.0.0.1", server->port());
  client.set_read_timeout(10);
  // Uses httplib directly because the test reads a response header. An empty ticket sends no
  // Authorization header, as a login needs none.
  auto post = [&](const std::string& path, const json& body, const std::string& ticket) {
    httplib::Headers headers;
    if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
    return client.Post(path, headers, body.dump(), "application/json");
  };
  const json login = {{"titleId", TITLE}, {"customId", "device-retry"}, {"createAccount", true}};
  auto first = post("/v1/login/custom-id", login, "");
  // An httplib result is false when no response came, so it is checked before it is dereferenced.
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_FALSE(first->has_header("Retry-After")) << "only refusals carry it";
  const std::string ticket = json::parse(first->body).value("sessionTicket", "");
  // Spends the second and last login, which is why the login case below expects its refusal at
  // once (`at` is 0).
  ASSERT_EQ(post("/v1/login/custom-id", login, "")->status, 200);

  struct Case {
    const char* what;
    std::string path;
    json body;
    std::string ticket;
    int at;  // how many pass before the refusal
    int longest;  // the bucket's step: the wait is at most this, and at least this less a clock tick
  };
  // The write case starts with an untouched allowance: 3 writes pass and the fourth is refused.
  const std::vector<Case> cases = {
      {"a login over the per-address limit", "/v1/login/custom-id", login, "", 0, 30},
      {"a write over the per-account limit", "/v1/player-data/update", {{"data", {{"k", "v"}}}}, ticket, 3, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < c.at; ++i) ASSERT_EQ(post(c.path, c.body, c.ticket)->status, 200) << i;
    auto refused = post(c.path, c.body, c.ticket);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429) << refused->body;
    EXPECT_EQ(json::parse(refused->body)["error"].value("code", 0), codes::TooManyRequests);
    ASSERT_TRUE(refused->has_header("Retry-After"));
    int seconds = std::stoi(refused->get_header_value("Retry-After"));
    EXPECT_LE(seconds, c.longest);
    // The bucket refills while the test runs, so the wait may have shrunk a little: 28 to 30
    // seconds pass for the login, 18 to 20 for the write.
    EXPECT_GE(seconds, c.longest - 2);
  }
  // A read by the account that has just run out of writes carries no header.
  EXPECT_FALSE(post("/v1/player-data/get", json::object(), ticket)->has_header("Retry-After"));
}

TEST_P(ServerLimitsTest, WritesAndTelemetryPerAccountAreLimited) {
  Start({"--write-limit", "5", "--event-limit", "3"});
  Session busy = Login("device-busy");
  Session calm = Login("device-calm");
  // A new key each time, so the count of 5 further down proves that every accepted write landed
  // and the refused "late" did not.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Post("/v1/player-data/update", {{"data", {{"k" + std::to_string(i), "v"}}}}, busy).status, 200) << i;
  }
  // Every kind of write counts against the same allowance.
  ExpectError(Post("/v1/account/display-name", {{"displayName", "Busy"}}, busy), 429, codes::TooManyRequests);
  ExpectError(Post("/v1/currency/add", {{"currency", "CN"}, {"amount", 1}}, busy), 429, codes::TooManyRequests);
  ExpectError(Post("/v1/player-data/update", {{"data", {{"late", "v"}}}}, busy), 429, codes::TooManyRequests);
  // Reads pass, another account writes.
  json data = Post("/v1/player-data/get", json::object(), busy).body;
  EXPECT_EQ(data["data"].size(), 5u) << data.dump();
  EXPECT_EQ(Post("/v1/account/display-name", {{"displayName", "Calm"}}, calm).status, 200);

  for (int i = 0; i < 3; ++i) ASSERT_EQ(Post("/v1/events/write", {{"name", "PlayPVP"}}, calm).status, 200) << i;
  ExpectError(Post("/v1/events/write", {{"name", "PlayPVP"}}, calm), 429, codes::TooManyRequests);
  std::string events;
  // The limit of 10 lies above the expected 3, so a stored fourth event would show up. The output
  // has one line per event.
  ASSERT_EQ(RunServerAdmin(server->dbPath(), {"events", calm.playerId, "--limit", "10"}, &events), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), '\n'), 3) << events;
}

TEST_P(ServerLimitsTest, LogoutTheSessionCapAndEndSessions) {
  Start({"--max-sessions", "3"});
  std::vector<Session> sessions;
  for (int i = 0; i < 4; ++i) sessions.push_back(Login("device-tickets"));
  // Probes with a read, which spends no write allowance. Any status but 200 counts as dead, so the
  // 401 is checked separately after the logout.
  auto live = [&](const Session& s) { return Post("/v1/friends/list", json::object(), s).status == 200; };
  EXPECT_FALSE(live(sessions[0])) << "the fourth login ended the oldest ticket";
  EXPECT_TRUE(live(sessions[1]));
  EXPECT_TRUE(live(sessions[2]));
  EXPECT_TRUE(live(sessions[3]));

  EXPECT_EQ(Post("/v1/logout", json::object(), sessions[2]).status, 200);
  ExpectError(Post("/v1/friends/list", json::object(), sessions[2]), 401, codes::NotAuthenticated);
  // A ticket that has been logged out cannot log out again; the second call is refused like any
  // other request.
  ExpectError(Post("/v1/logout", json::object(), sessions[2]), 401, codes::NotAuthenticated);
  EXPECT_TRUE(live(sessions[1])) << "a logout ends the calling ticket only";

  // A second account, to show that end-sessions touches only the player it names.
  Session other = Login("device-bystander");
  std::string output;
  ASSERT_EQ(RunServerAdmin(server->dbPath(), {"end-sessions", sessions[1].playerId}, &output), 0);
  // Of four tickets the cap ended the first and the logout the third, which leaves sessions[1] and
  // sessions[3]. The server keeps running and refuses both on their next request.
  EXPECT_NE(output.find("ended 2 sessions"), std::string::npos) << output;
  EXPECT_FALSE(live(sessions[1]));
  EXPECT_FALSE(live(sessions[3]));
  EXPECT_TRUE(live(other));
  EXPECT_TRUE(live(Login("device-tickets"))) << "the player logs in again";
  // An id without an account gives 1, a missing argument 2.
  EXPECT_EQ(RunServerAdmin(server->dbPath(), {"end-sessions", "0123456789ABCDEF"}), 1);
  EXPECT_EQ(RunServerAdmin(server->dbPath(), {"end-sessions"}), 2);
}

TEST_P(ServerLimitsTest, TheWritePolicyRefusesWhatTheGameNeverWrites) {
  Start({});
  Session player = Login("device-policy");
  struct Case {
    const char* what;
    std::string path;
    json body;
    bool allowed;
  };
  // The extra pair of braces makes "statistics" an array holding one object; without it
  // nlohmann::json would build a different shape.
  auto score = [](int value) { return json{{"statistics", {{{"name", "Score"}, {"value", value}}}}}; };
  // The order matters, as all cases run on one account and build on the values before them. "Score
  // lowered" is refused because the win has just raised Score from 0 to 1.
  const std::vector<Case> cases = {
      {"the first Score", "/v1/statistics/update", score(0), true},
      {"a win", "/v1/statistics/update", score(1), true},
      {"Score at the top", "/v1/statistics/update", score(2147483647), false},
      {"Score lowered", "/v1/statistics/update", score(0), false},
      {"the login's HighScore", "/v1/statistics/update",
       {{"statistics", {{{"name", "HighScore"}, {"value", 54321}}}}}, true},
      {"an unknown statistic", "/v1/statistics/update", {{"statistics", {{{"name", "Gold"}, {"value", 1}}}}}, false},
      {"a win beside a refused value", "/v1/statistics/update",
       {{"statistics", {{{"name", "Score"}, {"value", 2}}, {{"name", "HighScore"}, {"value", 100000}}}}}, false},
      {"an achievement's reward", "/v1/currency/add", {{"currency", "CN"}, {"amount", 1000}}, true},
      {"a fortune", "/v1/currency/add", {{"currency", "CN"}, {"amount", 1000000000}}, false},
      {"spending", "/v1/currency/subtract", {{"currency", "CN"}, {"amount", 2000}}, true},
      {"XP of a match", "/v1/player-data/update", {{"data", {{"playerXP", "35"}}}}, true},
      {"XP at the top", "/v1/player-data/update", {{"data", {{"playerXP", "2147483647"}}}}, false},
      {"XP that is no number", "/v1/player-data/update", {{"data", {{"playerXP", "lots"}}}}, false},
      {"free text beside XP", "/v1/player-data/update", {{"data", {{"achievements", "[]"}, {"playerXP", "40"}}}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JsonReply reply = Post(c.path, c.body, player);
    if (c.allowed) {
      EXPECT_EQ(reply.status, 200) << reply.text;
    } else {
      ExpectError(reply, 403, codes::WriteRefused);
      // One entry only, even for the update that mixes a win with a refused HighScore.
      EXPECT_EQ(reply.body["error"]["details"].size(), 1u) << reply.text;
    }
  }
  // Nothing of the refused writes landed.
  json statistics = Post("/v1/statistics/get", json::object(), player).body["statistics"];
  // Score is still 1, so the mixed update was dropped whole, its win to 2 included. Arrays compare
  // in order, so this also fixes HighScore before Score.
  EXPECT_EQ(statistics, json::parse(R"([{"name":"HighScore","value":54321},{"name":"Score","value":1}])"));
  // Adding 0 reads the balance without changing it. The cases add 1000 and take 2000, so the other
  // 1000 was there from the start.
  EXPECT_EQ(Post("/v1/currency/add", {{"currency", "CN"}, {"amount", 0}}, player).body["balance"], 0)
      << "1000 + 1000 - 2000";
  EXPECT_EQ(Post("/v1/player-data/get", json::object(), player).body["data"]["playerXP"]["value"], "40");

  // The operator opens a statistic and bounds the coins tighter.
  EXPECT_EQ(RunServerAdmin(server->dbPath(), {"set-title-data", "writePolicy", R"({"statistics":{"Gold":{"maxUpPerCall":5}},"currencies":{"CN":{"maxUpPerCall":10}}})"}), 0);
  // Gold was refused as unknown above; a first value of 5 just meets the new bound.
  EXPECT_EQ(Post("/v1/statistics/update", {{"statistics", {{{"name", "Gold"}, {"value", 5}}}}}, player).status, 200);
  // A step of one passed earlier, but the new policy does not list Score: it replaces the built-in
  // rules rather than adding to them.
  ExpectError(Post("/v1/statistics/update", score(2), player), 403, codes::WriteRefused);
  // One above the new bound of 10, where 1000 passed before.
  ExpectError(Post("/v1/currency/add", {{"currency", "CN"}, {"amount", 11}}, player), 403, codes::WriteRefused);
  EXPECT_EQ(RunServerAdmin(server->dbPath(), {"set-title-data", "writePolicy", R"({"statistics":[]})"}), 2)
      << "a policy that is not one is refused";
}

TEST_P(ServerLimitsTest, TheHelpListsTheLimitFlagsAndBadValuesAreRefused) {
  // No fixture server is needed, since the binary is run directly and exits by itself.
  auto run = ServerProcess::RunCommand;
  std::string help;
  ASSERT_EQ(run({"--help"}, &help), 0);
  for (const char* text : {"--title-id", "4INAROW", "--max-sessions", "--login-limit", "--account-limit",
                           "--write-limit", "--event-limit", "end-sessions PLAYER_ID", "writePolicy"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  std::string ignored;
  // Covers an empty title, an empty entry between commas, a space, a negative limit, a cap of zero
  // and a word for a number.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--title-id", ""}, {"--title-id", "A,,B"}, {"--title-id", "bad id"}, {"--login-limit", "-1"},
           {"--max-sessions", "0"}, {"--event-limit", "many"}}) {
    SCOPED_TRACE(bad[0] + " " + bad[1]);
    EXPECT_EQ(run(bad, &ignored), 2);
  }
}

// Without this line the TEST_P cases above would have no parameters and none would run.
INSTANTIATE_TEST_SUITE_P(Storages, ServerLimitsTest, FOURINAROW_ALL_STORAGES);

}  // namespace
}  // namespace fourinarow
