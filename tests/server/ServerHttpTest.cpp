// fourinarow-server as a black box: the real binary on a free loopback port with a temporary
// database (an SQLite file, a fresh PostgreSQL database: every case runs on both), spoken to over
// HTTP. Login payloads, error codes, ticket and privacy checks, malformed
// bodies, restarts, a kill -9 in the middle of writes, the admin commands and the request log.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include <httplib.h>

#include "protocol/ErrorCodes.h"
#include "support/ServerProcess.h"
#include "support/StorageParam.h"

namespace fourinarow {
namespace {
using nlohmann::json;
using testing::JsonReply;
using testing::PostJson;
using testing::PostRaw;
using testing::ServerProcess;
using testing::StorageKind;
namespace codes = protocol::ErrorCode;

struct Session {
  std::string playerId;
  std::string ticket;
  json login;  // the whole answer
};

class ServerHttpTest : public ::testing::TestWithParam<StorageKind> {
 protected:
  void SetUp() override {
    FOURINAROW_REQUIRE_STORAGE(GetParam());
    ASSERT_TRUE(server.Start()) << server.LogText();
  }

  JsonReply Post(const std::string& path, const json& body, const std::string& ticket) {
    return PostJson(server.port(), path, body, ticket);
  }

  Session Login(const std::string& customId) {
    JsonReply reply = Post("/v1/login/custom-id", {{"titleId", "FOURINAROW"}, {"customId", customId}}, "");
    EXPECT_EQ(reply.status, 200) << reply.text;
    return {reply.body.value("playerId", ""), reply.body.value("sessionTicket", ""), reply.body};
  }

  // A call that must succeed; returns its answer.
  json Ok(const std::string& path, const json& body, const Session& session) {
    JsonReply reply = Post(path, body, session.ticket);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.text;
    return reply.body;
  }

  ServerProcess server{{.dbPath = {}, .extraArgs = {}, .storage = GetParam()}};
};

TEST_P(ServerHttpTest, LoginAnswersTheWholePayloadForNewAndReturningAccounts) {
  Session first = Login("device-0001");
  EXPECT_TRUE(std::regex_match(first.playerId, std::regex("[0-9A-F]{16}"))) << first.playerId;
  EXPECT_TRUE(std::regex_match(first.ticket, std::regex("[A-Za-z0-9_-]{43}"))) << first.ticket;
  const json& fresh = first.login;
  EXPECT_EQ(fresh["newlyCreated"], true);
  EXPECT_TRUE(fresh["ticketExpiresAt"].is_string());
  EXPECT_EQ(fresh["info"]["account"]["playerId"], first.playerId);
  EXPECT_EQ(fresh["info"]["profile"], json({{"displayName", ""}, {"avatarUrl", ""}}));
  EXPECT_EQ(fresh["info"]["currencies"], json({{"CN", 1000}}));
  EXPECT_EQ(fresh["info"]["playerData"], json::object());
  EXPECT_EQ(fresh["info"]["titleData"], json({{"photongameversion", "1"}}));
  EXPECT_EQ(fresh["info"]["statistics"], json::array());

  EXPECT_EQ(Ok("/v1/account/display-name", {{"displayName", "Ann"}}, first)["displayName"], "Ann");
  Ok("/v1/player-data/update", {{"data", {{"playerXP", "0"}, {"adsRemoved", "false"}}}}, first);
  Ok("/v1/player-data/update", {{"data", {{"guestAvatarID", "3"}}}, {"visibility", "public"}}, first);
  Ok("/v1/statistics/update", {{"statistics", {{{"name", "Score"}, {"value", 4}}, {{"name", "HighScore"}, {"value", 777}}}}}, first);
  EXPECT_EQ(Ok("/v1/currency/subtract", {{"currency", "CN"}, {"amount", 250}}, first)["balance"], 750);
  EXPECT_EQ(Ok("/v1/currency/add", {{"currency", "CN"}, {"amount", 5}}, first)["balance"], 755);

  Session again = Login("device-0001");
  EXPECT_EQ(again.playerId, first.playerId);
  EXPECT_NE(again.ticket, first.ticket);
  const json& info = again.login["info"];
  EXPECT_EQ(again.login["newlyCreated"], false);
  EXPECT_EQ(info["profile"]["displayName"], "Ann");
  EXPECT_EQ(info["currencies"], json({{"CN", 755}}));
  EXPECT_EQ(info["titleData"], json({{"photongameversion", "1"}}));
  EXPECT_EQ(info["statistics"],
            json::parse(R"([{"name":"HighScore","value":777},{"name":"Score","value":4}])"));
  ASSERT_EQ(info["playerData"].size(), 3u);
  EXPECT_EQ(info["playerData"]["playerXP"]["value"], "0");
  EXPECT_EQ(info["playerData"]["playerXP"]["visibility"], "private");
  EXPECT_EQ(info["playerData"]["adsRemoved"]["value"], "false");
  EXPECT_EQ(info["playerData"]["guestAvatarID"]["value"], "3");
  EXPECT_EQ(info["playerData"]["guestAvatarID"]["visibility"], "public");
  // Both tickets stay valid: the earlier one may still be held by a realtime connection.
  Ok("/v1/friends/list", json::object(), first);
  Ok("/v1/friends/list", json::object(), again);

  EXPECT_NE(Login("device-0002").playerId, first.playerId);
}

TEST_P(ServerHttpTest, EachErrorHasItsCodeAndStatus) {
  Session alice = Login("device-alice");
  Session bob = Login("device-bob");
  Ok("/v1/friends/add", {{"friendPlayerId", bob.playerId}}, alice);
  Session banned = Login("device-banned");
  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"ban", banned.playerId}), 0);

  struct Case {
    const char* what;
    std::string path;
    std::string body;
    std::string ticket;
    int status;
    int code;
  };
  const std::vector<Case> cases = {
      {"not JSON", "/v1/account/display-name", "{{", alice.ticket, 400, codes::InvalidParams},
      {"wrong type", "/v1/account/display-name", R"({"displayName":true})", alice.ticket, 400, codes::InvalidParams},
      {"unknown operation", "/v1/teleport", "{}", alice.ticket, 404, codes::InvalidParams},
      {"login without creation", "/v1/login/custom-id",
       R"({"titleId":"FOURINAROW","customId":"never-seen","createAccount":false})", "", 404, codes::AccountNotFound},
      {"data of an unknown player", "/v1/player-data/get", R"({"playerId":"0123456789ABCDEF"})", alice.ticket, 404,
       codes::AccountNotFound},
      {"unknown friend", "/v1/friends/add", R"({"friendPlayerId":"0123456789ABCDEF"})", alice.ticket, 404,
       codes::AccountNotFound},
      {"banned login", "/v1/login/custom-id", R"({"titleId":"FOURINAROW","customId":"device-banned"})", "", 403,
       codes::AccountBanned},
      {"banned player's ticket", "/v1/friends/list", "{}", banned.ticket, 401, codes::NotAuthenticated},
      {"no ticket", "/v1/friends/list", "{}", "", 401, codes::NotAuthenticated},
      {"forged ticket", "/v1/friends/list", "{}", std::string(43, 'A'), 401, codes::NotAuthenticated},
      {"friend twice", "/v1/friends/add", json{{"friendPlayerId", bob.playerId}}.dump(), alice.ticket, 409,
       codes::AlreadyFriends},
      {"remove a stranger", "/v1/friends/remove", json{{"friendPlayerId", alice.playerId}}.dump(), bob.ticket, 409,
       codes::NotFriends},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JsonReply reply = PostRaw(server.port(), c.path, c.body, c.ticket);
    EXPECT_EQ(reply.status, c.status) << reply.text;
    EXPECT_EQ(reply.ErrorCode(), c.code) << reply.text;
    ASSERT_TRUE(reply.body.is_object());
    EXPECT_EQ(reply.body["error"]["name"], std::string(protocol::ErrorCodeName(c.code)));
    EXPECT_TRUE(reply.body["error"]["message"].is_string());
    EXPECT_TRUE(reply.body["error"]["details"].is_object());
  }
}

TEST_P(ServerHttpTest, OtherPlayersReadOnlyPublicData) {
  Session owner = Login("device-owner");
  Session other = Login("device-other");
  Ok("/v1/player-data/update", {{"data", {{"playerXP", "120"}, {"achievements", "{}"}}}}, owner);
  Ok("/v1/player-data/update", {{"data", {{"guestAvatarID", "5"}}}, {"visibility", "public"}}, owner);

  json all = Ok("/v1/player-data/get", {{"playerId", owner.playerId}}, other);
  EXPECT_EQ(all["data"].size(), 1u) << all.dump();
  EXPECT_EQ(all["data"]["guestAvatarID"]["value"], "5");
  json asked = Ok("/v1/player-data/get", {{"playerId", owner.playerId}, {"keys", {"playerXP"}}}, other);
  EXPECT_TRUE(asked["data"].empty()) << asked.dump();

  json own = Ok("/v1/player-data/get", {{"keys", {"playerXP", "guestAvatarID"}}}, owner);
  EXPECT_EQ(own["data"].size(), 2u);
  EXPECT_EQ(own["data"]["playerXP"]["value"], "120");
}

TEST_P(ServerHttpTest, MalformedAndOversizedBodiesGet1000AndTheServerCarriesOn) {
  Session player = Login("device-bodies");
  std::string nested(60000, '[');
  std::string almostLimit = json{{"data", {{"k", std::string(16 * 1024, 'v')}}}}.dump();
  std::string overLimit = "{\"data\":{\"k\":\"" + std::string(65 * 1024, 'v') + "\"}}";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"over 64 KiB", overLimit},
      {"deep nesting", nested},
      {"invalid UTF-8", "{\"data\":{\"k\":\"\xff\xfe\"}}"},
      {"binary", std::string("\x00\x01\x02\x03", 4)},
      {"truncated", "{\"data\":{\"k\":\"v\""},
      {"number", "12"},
  };
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    JsonReply reply = PostRaw(server.port(), "/v1/player-data/update", body, player.ticket);
    EXPECT_TRUE(reply.status == 400 || reply.status == 413) << reply.status;
    EXPECT_EQ(reply.ErrorCode(), codes::InvalidParams) << reply.text.substr(0, 200);
  }
  // The oversized body was refused for its size even before the ticket was looked at.
  JsonReply anonymous = PostRaw(server.port(), "/v1/player-data/update", overLimit, "");
  EXPECT_EQ(anonymous.status, 413);
  EXPECT_EQ(anonymous.ErrorCode(), codes::InvalidParams);

  JsonReply fits = PostRaw(server.port(), "/v1/player-data/update", almostLimit, player.ticket);
  EXPECT_EQ(fits.status, 200) << fits.text;
  EXPECT_TRUE(Ok("/v1/player-data/get", json::object(), player)["data"].contains("k"));
}

TEST_P(ServerHttpTest, DataSurvivesARestart) {
  Session player = Login("device-restart");
  Ok("/v1/player-data/update", {{"data", {{"playerXP", "42"}}}}, player);
  Ok("/v1/statistics/update", {{"statistics", {{{"name", "Score"}, {"value", 9}}}}}, player);
  Ok("/v1/events/write", {{"name", "PlayPVP"}, {"body", {{"PlayPVP", "true"}}}}, player);
  EXPECT_EQ(server.Stop(), 0) << "SIGTERM ends the server cleanly";

  ASSERT_TRUE(server.Start());
  // The ticket outlives the restart; the data is there.
  json data = Ok("/v1/player-data/get", json::object(), player);
  EXPECT_EQ(data["data"]["playerXP"]["value"], "42");
  Session again = Login("device-restart");
  EXPECT_EQ(again.playerId, player.playerId);
  EXPECT_EQ(again.login["newlyCreated"], false);
  EXPECT_EQ(again.login["info"]["statistics"], json::parse(R"([{"name":"Score","value":9}])"));
  std::string events;
  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"events", player.playerId}, &events), 0);
  EXPECT_NE(events.find(R"("name":"PlayPVP")"), std::string::npos) << events;
}

TEST_P(ServerHttpTest, AKillDuringABurstOfWritesLosesNoAcknowledgedWrite) {
  constexpr int WRITERS = 6;
  std::vector<Session> players;
  for (int i = 0; i < WRITERS; ++i) players.push_back(Login("device-burst-" + std::to_string(i)));

  std::vector<std::vector<std::string>> acknowledged(WRITERS);
  std::atomic<int> total{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w) {
    writers.emplace_back([&, w] {
      for (int n = 0;; ++n) {
        std::string key = "k" + std::to_string(n);
        JsonReply reply = PostJson(server.port(), "/v1/player-data/update",
                                   {{"data", {{key, "value-" + std::to_string(n)}}}}, players[w].ticket);
        if (reply.status != 200) return;  // the server is gone
        acknowledged[w].push_back(key);
        ++total;
      }
    });
  }
  while (total.load() < 300) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server.Kill();
  for (auto& writer : writers) writer.join();

  ASSERT_TRUE(server.Start());
  for (int w = 0; w < WRITERS; ++w) {
    SCOPED_TRACE("writer " + std::to_string(w));
    json data = Ok("/v1/player-data/get", json::object(), players[w])["data"];
    ASSERT_FALSE(acknowledged[w].empty());
    for (const std::string& key : acknowledged[w]) {
      ASSERT_TRUE(data.contains(key)) << key << " was acknowledged and is missing";
      EXPECT_EQ(data[key]["value"], "value-" + key.substr(1));
    }
  }
}

TEST_P(ServerHttpTest, AdminCommandsActOnTheFileOfARunningServer) {
  Session player = Login("device-admin");
  EXPECT_EQ(Ok("/v1/title/news", json::object(), player)["news"], json::array());
  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"set-title-data", "photongameversion", "2"}), 0);
  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"add-news", "First", "Old news"}), 0);
  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"add-news", "Second", "Fresh news"}), 0);

  EXPECT_EQ(Login("device-admin").login["info"]["titleData"]["photongameversion"], "2");
  json one = Ok("/v1/title/news", {{"count", 1}}, player);
  ASSERT_EQ(one["news"].size(), 1u);
  EXPECT_EQ(one["news"][0]["title"], "Second");
  EXPECT_EQ(one["news"][0]["body"], "Fresh news");
  EXPECT_EQ(Ok("/v1/title/news", {{"count", 5}}, player)["news"].size(), 2u);

  Ok("/v1/events/write", {{"name", "MAXCCUReaded"}, {"body", {{"MAXCCUReaded", true}}}}, player);
  Ok("/v1/events/write", {{"name", "LaunchGame"}}, player);
  std::string events;
  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"events", player.playerId, "--limit", "5"}, &events), 0);
  std::vector<json> lines;
  std::istringstream stream(events);
  for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), 2u) << events;
  EXPECT_EQ(lines[0]["name"], "LaunchGame");
  EXPECT_TRUE(lines[0]["body"].is_null());
  EXPECT_EQ(lines[1]["body"], json({{"MAXCCUReaded", true}}));

  EXPECT_EQ(testing::RunServerAdmin(server.dbPath(), {"ban", "0123456789ABCDEF"}), 1);
  EXPECT_EQ(testing::RunServerAdmin(server.dbPath(), {"set-title-data", "bad key", "1"}), 2);
  EXPECT_EQ(testing::RunServerAdmin(server.dbPath(), {"explode"}), 2);
}

TEST_P(ServerHttpTest, TheRedirectDocumentIsTheOperatorsAndEveryoneMayReadIt) {
  auto get = [&](const std::string& path) {
    httplib::Client client("127.0.0.1", server.port());
    httplib::Result answer = client.Get(path);
    EXPECT_TRUE(answer) << path;
    return answer ? std::make_pair(answer->status, json::parse(answer->body, nullptr, false)) : std::make_pair(0, json());
  };
  const json none = {{"targetplaystoreid", ""}, {"suspended", false}, {"forceupdate", false}, {"message", ""}};
  EXPECT_EQ(get("/v1/redirect"), std::make_pair(200, none));

  const std::string document =
      R"({"suspended":true,"forceupdate":true,"targetplaystoreid":"com.example.next","message":"Moved"})";
  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"set-redirect", document}), 0);
  EXPECT_EQ(get("/v1/redirect"), std::make_pair(200, json::parse(document)));
  // Members left out take their defaults.
  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"set-redirect", R"({"suspended":true})"}), 0);
  EXPECT_EQ(get("/v1/redirect").second["suspended"], true);
  EXPECT_EQ(get("/v1/redirect").second["targetplaystoreid"], "");

  // What the command refuses leaves the document as it was.
  const std::vector<std::string> refused = {
      "not json", "[]", R"({"suspended":"yes"})", R"({"forceupdate":1})", R"({"targetplaystoreid":7})",
      R"({"targetplaystoreid":"com.x&id=y"})", R"({"message":false})", R"({"suspend":true})",
      R"({"message":")" + std::string(1025, 'm') + R"("})"};
  for (const std::string& bad : refused) {
    SCOPED_TRACE(bad.substr(0, 40));
    EXPECT_EQ(testing::RunServerAdmin(server.dbPath(), {"set-redirect", bad}), 2);
    EXPECT_EQ(testing::RunServerAdmin(server.dbPath(), {"set-title-data", "redirect", bad}), 2);
  }
  EXPECT_EQ(get("/v1/redirect").second["suspended"], true);

  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"clear-redirect"}), 0);
  EXPECT_EQ(get("/v1/redirect"), std::make_pair(200, none));
  EXPECT_EQ(get("/v1/no-such-document").first, 404);
  // The POST routes stay POST only.
  EXPECT_EQ(get("/v1/title/news").first, 404);
}

TEST_P(ServerHttpTest, HouseAdsTakeTurnsByImpressionsAndCountWhatTheGameReports) {
  auto admin = [&](const std::vector<std::string>& args, std::string* out = nullptr) {
    return testing::RunServerAdmin(server.dbPath(), args, out);
  };
  auto fill = [&](const std::string& format, const std::string& unit) {
    return PostJson(server.port(), "/v1/ads/fill", {{"format", format}, {"unit", unit}});
  };
  EXPECT_EQ(fill("interstitial", "video").body, json({{"ad", nullptr}}));

  ASSERT_EQ(admin({"add-ad", "interstitial", "logo", "First", "https://example.com/1"}), 0);
  ASSERT_EQ(admin({"add-ad", "interstitial", "logo", "Second", "https://example.com/2"}), 0);
  ASSERT_EQ(admin({"add-ad", "banner", "logo", "Only for one unit", "http://example.com/b", "--unit", "unit-b"}), 0);

  JsonReply first = fill("interstitial", "video");
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(first.body["ad"]["title"], "First");
  EXPECT_EQ(first.body["ad"]["unit"], "video");
  const int64_t firstId = first.body["ad"]["adId"];
  EXPECT_EQ(PostJson(server.port(), "/v1/ads/impression", {{"adId", firstId}}).status, 200);
  EXPECT_EQ(fill("interstitial", "video").body["ad"]["title"], "Second") << "the one seen least comes next";
  EXPECT_EQ(PostJson(server.port(), "/v1/ads/click", {{"adId", firstId}}).status, 200);
  EXPECT_EQ(fill("banner", "unit-b").body["ad"]["title"], "Only for one unit");
  EXPECT_EQ(fill("banner", "unit-c").body, json({{"ad", nullptr}}));

  std::string listed;
  ASSERT_EQ(admin({"list-ads"}, &listed), 0);
  json firstAd = json::parse(listed.substr(0, listed.find('\n')));
  EXPECT_EQ(firstAd["impressions"], 1);
  EXPECT_EQ(firstAd["clicks"], 1);

  // Bad requests and bad commands change nothing.
  const std::vector<std::pair<std::string, json>> refused = {
      {"/v1/ads/fill", {{"format", "popup"}, {"unit", "u"}}},     {"/v1/ads/fill", {{"format", "banner"}}},
      {"/v1/ads/fill", {{"format", "banner"}, {"unit", ""}}},     {"/v1/ads/impression", {{"adId", 999}}},
      {"/v1/ads/click", {{"adId", "1"}}},                          {"/v1/ads/click", json::object()},
  };
  for (const auto& [path, body] : refused) {
    SCOPED_TRACE(path + " " + body.dump());
    JsonReply reply = PostJson(server.port(), path, body);
    EXPECT_EQ(reply.status, 400) << reply.text;
    EXPECT_EQ(reply.ErrorCode(), codes::InvalidParams);
  }
  const std::vector<std::vector<std::string>> badCommands = {
      {"add-ad", "popup", "logo", "T", "https://example.com"},
      {"add-ad", "banner", "logo", "T", "javascript:alert(1)"},
      {"add-ad", "banner", "logo", "T", "https://example.com/a b"},
      {"add-ad", "banner", "logo", "T", "https:///path"},
      {"add-ad", "banner", "logo", "", "https://example.com"},
      {"add-ad", "banner", "logo", "T"},
      {"add-ad", "banner", "logo", "T", "https://example.com", "--unit", std::string(129, 'u')},
      {"remove-ad", "x"},
  };
  for (const auto& command : badCommands) {
    SCOPED_TRACE(command.back().substr(0, 40));
    EXPECT_EQ(admin(command), 2);
  }
  EXPECT_EQ(admin({"remove-ad", "999"}), 1);
  ASSERT_EQ(admin({"remove-ad", std::to_string(firstId)}), 0);
  EXPECT_EQ(fill("interstitial", "video").body["ad"]["title"], "Second");
  listed.clear();
  ASSERT_EQ(admin({"list-ads"}, &listed), 0);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2);
}

TEST_P(ServerHttpTest, LeaderboardsAndFriendsCarryProfiles) {
  std::vector<Session> players;
  const std::vector<std::pair<const char*, int>> scores = {{"Zed", 30}, {"Amy", 90}, {"Bob", 60}, {"Cat", 10}};
  for (const auto& [name, score] : scores) {
    players.push_back(Login(std::string("device-") + name));
    Ok("/v1/account/display-name", {{"displayName", name}}, players.back());
    Ok("/v1/statistics/update", {{"statistics", {{{"name", "HighScore"}, {"value", score}}}}}, players.back());
  }
  const Session& zed = players[0];
  json around = Ok("/v1/leaderboard/around-player", {{"statistic", "HighScore"}, {"maxResults", 3}}, zed)["entries"];
  ASSERT_EQ(around.size(), 3u) << around.dump();
  EXPECT_EQ(around[0], json({{"playerId", players[2].playerId}, {"displayName", "Bob"}, {"position", 1},
                             {"value", 60}, {"avatarUrl", ""}}));
  EXPECT_EQ(around[1]["displayName"], "Zed");
  EXPECT_EQ(around[2]["displayName"], "Cat");
  json top = Ok("/v1/leaderboard/top", {{"statistic", "HighScore"}, {"maxResults", 2}}, zed)["entries"];
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]["displayName"], "Amy");
  EXPECT_EQ(top[0]["position"], 0);

  Ok("/v1/friends/add", {{"friendPlayerId", players[3].playerId}}, zed);
  Ok("/v1/friends/add", {{"friendPlayerId", players[1].playerId}}, zed);
  json friends = Ok("/v1/friends/list", json::object(), zed)["friends"];
  ASSERT_EQ(friends.size(), 2u);
  EXPECT_EQ(friends[0]["playerId"], players[3].playerId);
  EXPECT_EQ(friends[0]["displayName"], "Cat");
  EXPECT_TRUE(std::regex_match(friends[0]["lastLoginAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_EQ(friends[0]["avatarUrl"], "");
  json board = Ok("/v1/leaderboard/friends-around-player", {{"statistic", "HighScore"}, {"maxResults", 10}},
                  zed)["entries"];
  ASSERT_EQ(board.size(), 3u);
  EXPECT_EQ(board[0]["displayName"], "Amy");
  EXPECT_EQ(board[1]["displayName"], "Zed");
  EXPECT_EQ(board[1]["position"], 1);
  EXPECT_EQ(board[2]["displayName"], "Cat");

  Ok("/v1/friends/remove", {{"friendPlayerId", players[3].playerId}}, zed);
  EXPECT_EQ(Ok("/v1/friends/list", json::object(), zed)["friends"].size(), 1u);
  // Friendship goes one way: Amy's list stays empty.
  EXPECT_TRUE(Ok("/v1/friends/list", json::object(), players[1])["friends"].empty());
}

TEST_P(ServerHttpTest, TheLogHasALinePerRequestAndNoSecrets) {
  Session player = Login("secret-device-id-4711");
  Ok("/v1/friends/list", json::object(), player);
  PostRaw(server.port(), "/v1/friends/list", "{}", "forged-ticket-0815");
  PostRaw(server.port(), "/v1/unknown", "{}", player.ticket);
  ASSERT_EQ(server.Stop(), 0);
  std::string log = server.LogText();
  std::istringstream lines(log);
  int requestLines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (testing::LogLineText(line).rfind("[info] POST /v1/", 0) == 0) ++requestLines;
  }
  EXPECT_EQ(requestLines, 4) << log;
  EXPECT_NE(log.find("POST /v1/friends/list 200 player=" + player.playerId), std::string::npos) << log;
  EXPECT_NE(log.find("POST /v1/friends/list 401 code=1011"), std::string::npos) << log;
  EXPECT_EQ(log.find(player.ticket), std::string::npos);
  EXPECT_EQ(log.find("forged-ticket-0815"), std::string::npos);
  EXPECT_EQ(log.find("secret-device-id-4711"), std::string::npos);
}

TEST(ServerCommandLine, HelpDocumentsEveryOptionAndBadOptionsAreRefused) {
  std::string help;
  auto run = ServerProcess::RunCommand;
  ASSERT_EQ(run({"--help"}, &help), 0);
  for (const char* option : {"--http HOST:PORT", "--db PATH", "--ticket-ttl", "--threads", "--initial-coins",
                             "--log-level", "--help", "set-title-data KEY VALUE", "add-news TITLE BODY",
                             "ban PLAYER_ID", "unban PLAYER_ID", "events", "SIGTERM", "server.db"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  std::string ignored;
  EXPECT_EQ(run({"--bogus"}, &ignored), 2);
  EXPECT_EQ(run({"--http", "localhost"}, &ignored), 2);
  EXPECT_EQ(run({"--http", "127.0.0.1:70000"}, &ignored), 2);
  EXPECT_EQ(run({"--threads", "0"}, &ignored), 2);
}

// The server on PostgreSQL: the URL's password stays out of the log, and a database that goes away
// is answered with 1123 while the server carries on (and stops cleanly).
TEST(ServerOnPostgres, AFailingDatabaseIs1123AndThePasswordIsNeverLogged) {
  FOURINAROW_REQUIRE_STORAGE(StorageKind::Postgres);
  testing::PgDatabase database(*testing::PgCluster::Shared());
  // The test cluster trusts loopback connections, so the password is carried but not checked.
  std::string url = database.url();
  url.replace(url.find("postgres@"), 9, "postgres:hunter2-secret@");
  ServerProcess server({.dbPath = url, .extraArgs = {}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  JsonReply login = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "device-pg"}});
  ASSERT_EQ(login.status, 200) << login.text;
  const std::string ticket = login.body["sessionTicket"];

  // The database is dropped with the server's connections on it.
  ASSERT_TRUE(database.Drop());
  JsonReply down = PostJson(server.port(), "/v1/player-data/get", json::object(), ticket);
  EXPECT_EQ(down.status, 503) << down.text;
  EXPECT_EQ(down.ErrorCode(), codes::ServiceUnavailable) << down.text;
  JsonReply refused = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "device-pg"}});
  EXPECT_EQ(refused.ErrorCode(), codes::ServiceUnavailable) << refused.text;
  ASSERT_EQ(server.Stop(), 0);

  const std::string log = server.LogText();
  EXPECT_EQ(log.find("hunter2-secret"), std::string::npos) << log;
  EXPECT_NE(log.find("postgres:***@"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Storages, ServerHttpTest, FOURINAROW_ALL_STORAGES);

}  // namespace
}  // namespace fourinarow
