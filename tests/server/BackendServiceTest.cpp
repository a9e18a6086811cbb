// BackendService without HTTP: what every route refuses (field checks, sessions) and that the player
// comes from the ticket. Runs on each storage (a temporary SQLite file, a fresh PostgreSQL database)
// with a clock the test moves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/ErrorCodes.h"
#include "server/backend/BackendService.h"
#include "server/storage/PostgresStorage.h"
#include "server/storage/SqliteStorage.h"
#include "support/ServerProcess.h"
#include "support/StorageParam.h"

namespace fourinarow::server {
namespace {
using nlohmann::json;
namespace codes = protocol::ErrorCode;

using fourinarow::testing::StorageKind;

// Holds one storage, one session store and one service for a single test. Requests go straight
// into BackendService::Handle, so a test chooses the method, path, Authorization value and body
// itself. A TEST_P on this fixture runs once per StorageKind, so its expectations must hold for
// both databases.
class BackendServiceTest : public ::testing::TestWithParam<StorageKind> {
 protected:
  // Builds from the bottom up, since the session store takes a reference to the storage and the
  // service takes references to both. A failed ASSERT here leaves SetUp early, and GoogleTest then
  // skips the test body, so tests may use _service without checking it.
  void SetUp() override {
    FOURINAROW_REQUIRE_STORAGE(GetParam());
    if (GetParam() == StorageKind::Sqlite) {
      auto opened = SqliteStorage::Open({.path = _dir.File("server.db"), .durability = Durability::Normal});
      ASSERT_TRUE(opened.ok()) << opened.status().message();
      _storage = std::move(*opened);
    } else {
      // Set only for PostgreSQL; with SQLite the pointer stays null. It is a member, not a local,
      // so that the database object is still there for as long as the storage uses its URL.
      _database = std::make_unique<fourinarow::testing::PgDatabase>(*fourinarow::testing::PgCluster::Shared());
      auto opened = PostgresStorage::Open({.url = _database->url(), .poolSize = 4});
      ASSERT_TRUE(opened.ok()) << opened.status().message();
      _storage = std::move(*opened);
    }
    // The clock is a lambda reading _now at each call, so a test moves time by changing that
    // field. Sessions last 3600 seconds, the figure the expiry steps 3599 and 1 in the ticket test
    // add up to.
    _sessions = std::make_unique<SessionStore>(*_storage, [this] { return _now; }, 3600);
    _service = std::make_unique<BackendService>(*_storage, *_sessions, BackendOptions{});
  }

  // An answer with its body already parsed, so that a test can check the HTTP status and the error
  // code separately.
  struct Reply {
    int status;
    json body;
    // Gives 0 for a body without an error object, so a success never matches an error code. The
    // contains check must come first: operator[] on a const json may not be used with an absent
    // key.
    int code() const { return body.contains("error") ? body["error"]["code"].get<int>() : 0; }
  };

  // Sends a POST as the holder of the ticket. An empty ticket becomes an empty Authorization
  // value, not a bare "Bearer ". Parsing runs with exceptions off, so a reply that isn't JSON is
  // recorded as a failure with its text and the test goes on with a discarded value.
  Reply Call(const std::string& path, const std::string& body, const std::string& ticket) {
    HttpReply reply = _service->Handle("POST", path, ticket.empty() ? "" : "Bearer " + ticket, body);
    json parsed = json::parse(reply.body, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << reply.body;
    return {reply.status, parsed};
  }

  // Logs a new device in and returns {playerId, ticket}.
  std::pair<std::string, std::string> Login(const std::string& customId) {
    // Leaves out createAccount, so this relies on a login creating the account of an unknown
    // device by default.
    Reply reply = Call("/v1/login/custom-id", json{{"titleId", "T1"}, {"customId", customId}}.dump(), "");
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    // On a reply without these keys the conversion from null to string throws, which GoogleTest
    // reports as a failure. A test therefore doesn't continue with an empty id or ticket.
    return {reply.body["playerId"], reply.body["sessionTicket"]};
  }

  // The order of these members matters, because they are destroyed from last to first: the
  // service, the sessions, the storage, then the database and the directory. Each one goes before
  // whatever it refers to, and the SQLite file is closed before its directory is removed.
  fourinarow::testing::TempDir _dir;
  // A fixed start in whole seconds, so results don't depend on the machine's clock.
  int64_t _now = 1'700'000'000;
  std::unique_ptr<fourinarow::testing::PgDatabase> _database;
  std::unique_ptr<Storage> _storage;
  std::unique_ptr<SessionStore> _sessions;
  std::unique_ptr<BackendService> _service;
};

// Logs in first for two reasons: the requests need a live ticket to get as far as the field
// checks, and one case needs the player's own id, to try adding oneself as a friend.
TEST_P(BackendServiceTest, FaultyRequestsAreAnsweredWith1000NamingTheField) {
  auto [playerId, ticket] = Login("device-a");
  struct Case {
    const char* path;
    std::string body;
    const char* field;  // expected key of the details; "" for a fault of the whole body
  };
  // 17 * 1024 = 17408 characters, used as a single player data value that has to be refused for
  // its length.
  const std::string longText(17 * 1024, 'x');
  // Many cases sit just past an edge: 2147483648 is one more than a signed 32-bit integer holds,
  // 18446744073709551615 is the largest unsigned 64-bit value and so doesn't fit int64_t, and the
  // long data object has eleven keys. In the raw strings \t is a JSON escape, so the name contains
  // a tab only once the server has parsed it.
  const std::vector<Case> cases = {
      {"/v1/account/display-name", "[1,2]", ""},
      {"/v1/account/display-name", "{\"displayName\":", ""},
      {"/v1/account/display-name", "\"just a string\"", ""},
      {"/v1/account/display-name", "{}", "displayName"},
      {"/v1/account/display-name", R"({"displayName":7})", "displayName"},
      {"/v1/account/display-name", R"({"displayName":""})", "displayName"},
      {"/v1/account/display-name", R"({"displayName":"abcdefghijklmnopqrstuvwxyz"})", "displayName"},
      {"/v1/account/display-name", R"({"displayName":"tab\there"})", "displayName"},
      {"/v1/player-data/update", R"({"data":{}})", "data"},
      {"/v1/player-data/update", R"({"data":{"k":1}})", "data.k"},
      {"/v1/player-data/update", R"({"data":{"bad key":"v"}})", "data"},
      {"/v1/player-data/update", R"({"data":{"a":"1","b":"2","c":"3","d":"4","e":"5","f":"6","g":"7","h":"8","i":"9","j":"10","k":"11"}})", "data"},
      {"/v1/player-data/update", json{{"data", {{"k", longText}}}}.dump(), "data.k"},
      {"/v1/player-data/update", R"({"data":{"k":"v"},"visibility":"friends"})", "visibility"},
      {"/v1/player-data/get", R"({"keys":"playerXP"})", "keys"},
      {"/v1/player-data/get", R"({"playerId":"../etc"})", "playerId"},
      {"/v1/currency/add", R"({"currency":"CN"})", "amount"},
      {"/v1/currency/add", R"({"currency":"CN","amount":"5"})", "amount"},
      {"/v1/currency/add", R"({"currency":"CN","amount":2.5})", "amount"},
      {"/v1/currency/add", R"({"currency":"CN","amount":18446744073709551615})", "amount"},
      {"/v1/currency/subtract", R"({"currency":"CN","amount":1000000001})", "amount"},
      {"/v1/currency/subtract", R"({"currency":"GOLD","amount":1})", "currency"},
      {"/v1/statistics/update", R"({"statistics":{"name":"Score","value":1}})", "statistics"},
      {"/v1/statistics/update", R"({"statistics":[{"name":"Score"}]})", "statistics.value"},
      {"/v1/statistics/update", R"({"statistics":[{"name":"Score","value":2147483648}]})", "statistics.value"},
      {"/v1/statistics/update", R"({"statistics":[{"name":"Sc ore","value":1}]})", "statistics.name"},
      {"/v1/statistics/update", R"({"statistics":[{"name":"S","value":1},{"name":"S","value":2}]})", "statistics"},
      {"/v1/leaderboard/around-player", R"({"maxResults":5})", "statistic"},
      {"/v1/leaderboard/around-player", R"({"statistic":"Score","maxResults":0})", "maxResults"},
      {"/v1/leaderboard/top", R"({"statistic":"Score","maxResults":101})", "maxResults"},
      {"/v1/leaderboard/top", R"({"statistic":"Score","startPosition":-1})", "startPosition"},
      {"/v1/friends/add", R"({})", "friendPlayerId"},
      {"/v1/friends/add", json{{"friendPlayerId", playerId}}.dump(), "friendPlayerId"},
      {"/v1/events/write", R"({"name":"Login","body":["x"]})", "body"},
      {"/v1/events/write", R"({"name":"Login","body":{"k":{"nested":true}}})", "body.k"},
      {"/v1/events/write", R"({"name":"Log in"})", "name"},
      {"/v1/title/news", R"({"count":21})", "count"},
  };
  for (const Case& c : cases) {
    // The body is cut to 120 characters because one case carries the 17 KiB value.
    SCOPED_TRACE(std::string(c.path) + " " + c.body.substr(0, 120));
    Reply reply = Call(c.path, c.body, ticket);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.code(), codes::InvalidParams);
    EXPECT_FALSE(reply.body["error"]["message"].get<std::string>().empty());
    // An empty field string means the body as a whole was at fault, either not parseable or not an
    // object. There is no field to name then, so the details must be empty.
    if (*c.field) {
      // The dotted names are looked up as one literal key: "data.k" is a key of details, not a
      // path into a nested object.
      EXPECT_TRUE(reply.body["error"]["details"].contains(c.field)) << reply.body.dump();
    } else {
      EXPECT_TRUE(reply.body["error"]["details"].empty()) << reply.body.dump();
    }
  }
  // Nothing of the refused writes arrived.
  Reply data = Call("/v1/player-data/get", "{}", ticket);
  // The case with the unknown visibility also carried a valid pair, k = v. Finding no data at all
  // shows that a request is refused whole, not stored in part.
  EXPECT_TRUE(data.body["data"].empty()) << data.body.dump();
  // Adding 0 is accepted and changes nothing, which makes it a way to read the balance. The 1000
  // is what a new player starts with, so none of the refused amounts was booked.
  Reply coins = Call("/v1/currency/add", R"({"currency":"CN","amount":0})", ticket);
  EXPECT_EQ(coins.body["balance"], 1000);
}

// No ticket is sent, as these requests come before any session exists. The wrong values include a
// string where a boolean belongs, a customId of 129 characters and a titleId with a space.
TEST_P(BackendServiceTest, LoginFieldsAreChecked) {
  const std::vector<std::pair<std::string, const char*>> cases = {
      {R"({"customId":"d"})", "titleId"},
      {R"({"titleId":"T1"})", "customId"},
      {R"({"titleId":"T1","customId":""})", "customId"},
      {R"({"titleId":"T1","customId":"d","createAccount":"yes"})", "createAccount"},
      {json{{"titleId", "T1"}, {"customId", std::string(129, 'd')}}.dump(), "customId"},
      {R"({"titleId":"T 1","customId":"d"})", "titleId"},
  };
  for (const auto& [body, field] : cases) {
    SCOPED_TRACE(body.substr(0, 80));
    Reply reply = Call("/v1/login/custom-id", body, "");
    EXPECT_EQ(reply.code(), codes::InvalidParams);
    EXPECT_TRUE(reply.body["error"]["details"].contains(field)) << reply.body.dump();
  }
}

// Takes the paths from the service itself, so a newly added route is covered without touching this
// test. A new route meant to work without a login has to be added to the exceptions in the loop.
TEST_P(BackendServiceTest, EveryRouteButTheLoginNeedsALiveTicket) {
  auto [playerId, ticket] = Login("device-b");
  for (const std::string& path : _service->RoutePaths()) {
    // The house ads go to every copy of the game, before any login too.
    if (path == "/v1/login/custom-id" || path.rfind("/v1/ads/", 0) == 0) continue;
    SCOPED_TRACE(path);
    // Covers a missing value, the scheme with no ticket, another scheme, the ticket with no
    // scheme, and tickets that are altered or far too long. Several contain the real ticket, so a
    // loose match on part of the string would let them through.
    for (const std::string& authorization : std::vector<std::string>{"", "Bearer", "Bearer ", "Basic " + ticket, ticket,
                                             "Bearer " + ticket + "x", "Bearer ../../" + ticket,
                                             "Bearer " + std::string(4000, 'A')}) {
      // For many routes "{}" lacks required fields and would earn a 400. Getting 401 instead shows
      // that the ticket is checked before the body.
      HttpReply reply = _service->Handle("POST", path, authorization, "{}");
      EXPECT_EQ(reply.status, 401) << authorization;
      EXPECT_EQ(json::parse(reply.body)["error"]["code"], codes::NotAuthenticated);
    }
  }
  // The same ticket still works after all those refusals, so they didn't end the session.
  EXPECT_EQ(Call("/v1/friends/list", "{}", ticket).status, 200);
  // The session began at the starting time, so 3599 seconds later it is in its last second and one
  // more makes it 3600, when it is expired. The successful call in between doesn't prolong it: the
  // lifetime counts from the login, not from the last use.
  _now += 3599;
  EXPECT_EQ(Call("/v1/friends/list", "{}", ticket).status, 200);
  _now += 1;
  Reply expired = Call("/v1/friends/list", "{}", ticket);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.code(), codes::NotAuthenticated);
}

// Uses two players because the check has two sides: the write must be missing from Alice's data
// and present in Bob's. Both reads omit playerId, which makes each return the data of the ticket's
// owner.
TEST_P(BackendServiceTest, ThePlayerComesFromTheTicketNotFromTheBody) {
  auto [alice, aliceTicket] = Login("device-alice");
  auto [bob, bobTicket] = Login("device-bob");
  // Bob names Alice in the body of a write: it lands in Bob's data.
  Reply write = Call("/v1/player-data/update",
                     json{{"playerId", alice}, {"data", {{"playerXP", "999"}}}}.dump(), bobTicket);
  ASSERT_EQ(write.status, 200) << write.body.dump();
  EXPECT_TRUE(Call("/v1/player-data/get", "{}", aliceTicket).body["data"].empty());
  EXPECT_EQ(Call("/v1/player-data/get", "{}", bobTicket).body["data"]["playerXP"]["value"], "999");
}

// Paths match exactly, so a trailing slash makes a different and unknown one, and a known path is
// found only with POST. The ticket is live, so the answer can't be put down to a missing login.
TEST_P(BackendServiceTest, UnknownOperationsAndMethodsAre404With1000) {
  auto [playerId, ticket] = Login("device-c");
  for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/v1/nothing"}, {"GET", "/v1/friends/list"}, {"POST", "/v1/friends/list/"}, {"POST", ""}}) {
    SCOPED_TRACE(method + " " + path);
    HttpReply reply = _service->Handle(method, path, "Bearer " + ticket, "{}");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(json::parse(reply.body)["error"]["code"], codes::InvalidParams);
  }
}

// A storage whose database has failed: every call reports an I/O error.
class FailingStorage : public Storage {
 public:
  // One Status serves every override, since it converts to any Result<T> as well. The text
  // contains "disk" so that the test below can look for it in the replies.
  static Status Broken() { return Status(StatusCode::IoError, "disk I/O error"); }
  Result<LoginOutcome> Login(const LoginParams&) override { return Broken(); }
  // Succeeds by default, for whatever hash it is given, so that a request passes the session check
  // and fails in the route's own storage call. With failSessions set, the lookup itself is what
  // fails.
  Result<std::optional<SessionRecord>> FindSession(const std::string& hash, int64_t) override {
    if (!failSessions) return std::optional<SessionRecord>(SessionRecord{"AAAAAAAAAAAAAAAA", 0});
    return Broken();
  }
  Status DeleteExpiredSessions(int64_t) override { return Broken(); }
  Result<bool> DeleteSession(const std::string&) override { return Broken(); }
  Result<std::optional<int64_t>> DeleteSessionsOf(const std::string&) override { return Broken(); }
  Result<std::optional<Account>> FindAccount(const std::string&) override { return Broken(); }
  Result<bool> SetDisplayName(const std::string&, const std::string&) override { return Broken(); }
  Result<bool> SetBanned(const std::string&, bool) override { return Broken(); }
  Status SetPlayerData(const std::string&, const std::map<std::string, std::string>&, bool, int64_t) override {
    return Broken();
  }
  Result<std::optional<PlayerData>> GetPlayerData(const std::string&, const std::vector<std::string>&,
                                                  bool) override {
    return Broken();
  }
  Result<int64_t> AddCurrency(const std::string&, const std::string&, int64_t) override { return Broken(); }
  Status SetStatistics(const std::string&, const std::vector<Statistic>&, int64_t) override { return Broken(); }
  Result<std::vector<Statistic>> GetStatistics(const std::string&, const std::vector<std::string>&) override {
    return Broken();
  }
  Result<std::vector<LeaderboardEntry>> LeaderboardAroundPlayer(const std::string&, const std::string&,
                                                                int) override {
    return Broken();
  }
  Result<std::vector<LeaderboardEntry>> LeaderboardTop(const std::string&, int64_t, int) override { return Broken(); }
  Result<std::vector<LeaderboardEntry>> FriendsLeaderboardAroundPlayer(const std::string&, const std::string&,
                                                                       int) override {
    return Broken();
  }
  Result<std::vector<FriendRecord>> ListFriends(const std::string&) override { return Broken(); }
  Result<FriendChange> AddFriend(const std::string&, const std::string&, int64_t) override { return Broken(); }
  Result<FriendChange> RemoveFriend(const std::string&, const std::string&) override { return Broken(); }
  Status WriteEvent(const EventRecord&) override { return Broken(); }
  Result<std::vector<EventRecord>> ListEvents(const std::string&, int) override { return Broken(); }
  Status SetTitleData(const std::string&, const std::string&) override { return Broken(); }
  Result<std::map<std::string, std::string>> GetTitleData() override { return Broken(); }
  Status AddNews(const NewsItem&) override { return Broken(); }
  Result<std::vector<NewsItem>> GetNews(int) override { return Broken(); }
  Result<std::vector<AdRecord>> AdsFor(const std::string&, const std::string&) override { return Broken(); }
  Result<bool> CountAd(int64_t, AdCount) override { return Broken(); }

  // Switched by the test between its two passes; the session store keeps a reference to this
  // object, so the change takes effect at once.
  bool failSessions = false;
};

// A plain TEST, because it brings its own storage and needs neither database.
TEST(BackendServiceStorageFailure, AFailingDatabaseIs503With1123OnEveryRoute) {
  FailingStorage storage;
  SessionStore sessions(storage, [] { return int64_t{1'700'000'000}; });
  BackendService service(storage, sessions, {});
  // Bodies that pass the field checks, so that each route reaches the storage.
  const std::map<std::string, std::string> bodies = {
      {"/v1/login/custom-id", R"({"titleId":"T","customId":"d"})"},
      {"/v1/logout", "{}"},
      {"/v1/account/display-name", R"({"displayName":"Ann"})"},
      {"/v1/player-data/update", R"({"data":{"k":"v"}})"},
      {"/v1/player-data/get", "{}"},
      {"/v1/currency/add", R"({"currency":"CN","amount":1})"},
      {"/v1/currency/subtract", R"({"currency":"CN","amount":1})"},
      {"/v1/statistics/update", R"({"statistics":[{"name":"Score","value":1}]})"},
      {"/v1/statistics/get", "{}"},
      {"/v1/leaderboard/around-player", R"({"statistic":"Score"})"},
      {"/v1/leaderboard/top", R"({"statistic":"Score"})"},
      {"/v1/leaderboard/friends-around-player", R"({"statistic":"Score"})"},
      {"/v1/friends/list", "{}"},
      {"/v1/friends/add", R"({"friendPlayerId":"BBBBBBBBBBBBBBBB"})"},
      {"/v1/friends/remove", R"({"friendPlayerId":"BBBBBBBBBBBBBBBB"})"},
      {"/v1/events/write", R"({"name":"Login"})"},
      {"/v1/title/news", "{}"},
      {"/v1/push/register", "{}"},
      {"/v1/push/notify",
       R"({"contents":{"en":"hi"},"data":{"data":"{}"},"include_player_ids":["BBBBBBBBBBBBBBBB-00"]})"},
      {"/v1/ads/fill", R"({"format":"banner","unit":"u"})"},
      {"/v1/ads/impression", R"({"adId":1})"},
      {"/v1/ads/click", R"({"adId":1})"},
  };
  // A route without a body here would otherwise go untested. Since an unknown path answers 404 and
  // not 503, equal counts together with the loop's checks show that each route has its entry.
  ASSERT_EQ(bodies.size(), service.RoutePaths().size());
  for (bool failSessions : {false, true}) {
    // The first pass fails inside the routes, the second at the session lookup for those that need
    // a login. In the first, the session belongs to the player of A's, so adding the friend of B's
    // isn't stopped as adding oneself.
    storage.failSessions = failSessions;
    for (const auto& [path, body] : bodies) {
      SCOPED_TRACE(path + (failSessions ? " (sessions failing)" : ""));
      // "ticket" was never issued by a login; it is accepted in the first pass only because
      // FindSession ignores the hash.
      HttpReply reply = service.Handle("POST", path, "Bearer ticket", body);
      EXPECT_EQ(reply.status, 503);
      json answer = json::parse(reply.body);
      EXPECT_EQ(answer["error"]["code"], codes::ServiceUnavailable);
      EXPECT_EQ(answer["error"]["message"].get<std::string>().find("disk"), std::string::npos)
          << "the storage's own message stays in the server's log";
    }
  }
}

}  // namespace
}  // namespace fourinarow::server

namespace fourinarow::server {
namespace {

// Each refused name is ordinary text apart from the characters under test, so nothing else
// explains the refusal. The allowed ones show that the rule isn't simply ASCII: accented Latin,
// Cyrillic with an emoji, and Arabic script all pass.
TEST_P(BackendServiceTest, DisplayNamesHoldNoControlOrInvisibleCharacters) {
  auto [playerId, ticket] = Login("device-names");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Zoë", true},
      {"Ана 🎲", true},
      {"مریم", true},
      {"a\u0085b", false},         // C1 control (next line)
      {"a\u009bb", false},         // C1 control (CSI)
      {"evil\u202Egnp.exe", false},  // right-to-left override
      {"a\u2066b\u2069", false},     // isolates
      {"ad\u200Bmin", false},        // zero-width space
      {"ad\u200Dmin", false},        // zero-width joiner
      {"\uFEFFadmin", false},        // byte-order mark
      {"soft\u00ADhyphen", false},
      {"line\u2028break", false},
      {"para\u2029break", false},
      {"tag\U000E0041", false},
      {"bell\u0007", false},
  };
  for (const auto& [name, allowed] : cases) {
    SCOPED_TRACE(json(name).dump());
    Reply reply = Call("/v1/account/display-name", json{{"displayName", name}}.dump(), ticket);
    if (allowed) {
      EXPECT_EQ(reply.status, 200) << reply.body.dump();
      // The name must come back exactly as sent, not trimmed or with characters replaced.
      EXPECT_EQ(reply.body["displayName"], name);
    } else {
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.code(), codes::InvalidParams);
      EXPECT_TRUE(reply.body["error"]["details"].contains("displayName")) << reply.body.dump();
    }
  }
}

// Makes its own service with a small limit, over the fixture's storage and sessions, so advancing
// _now moves its time too. All logins within the limit use one device id, which shows that the
// address is what gets counted.
TEST_P(BackendServiceTest, LoginLimitsAreKeptPerAddressAndComeBackWithTime) {
  BackendOptions options;
  // Two logins per 60 seconds, so that the third at the same moment is refused.
  options.limits.loginsPerAddress = {2, 60};
  options.titleIds = {"T1"};
  BackendService service(*_storage, *_sessions, options);
  const std::string body = json{{"titleId", "T1"}, {"customId", "device-limits"}}.dump();
  // Passes the client's address as the fifth argument of Handle, which Call leaves out.
  auto status = [&](const std::string& address) {
    return service.Handle("POST", "/v1/login/custom-id", "", body, address).status;
  };
  EXPECT_EQ(status("198.51.100.1"), 200);
  EXPECT_EQ(status("198.51.100.1"), 200);
  HttpReply limited = service.Handle("POST", "/v1/login/custom-id", "", body, "198.51.100.1");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(json::parse(limited.body)["error"]["code"], codes::TooManyRequests);
  // An IPv4 address in its IPv6-mapped form draws on the same allowance, which is already used up.
  EXPECT_EQ(status("::ffff:198.51.100.1"), 429) << "the same address written as IPv6";
  EXPECT_EQ(status("198.51.100.2"), 200);
  EXPECT_EQ(status("2001:db8::1"), 200);
  EXPECT_EQ(status("2001:db8::2"), 200);
  // Three different addresses, but all in one /64, so the first two use up the allowance they
  // share.
  EXPECT_EQ(status("2001:db8::3"), 429) << "one /64 is one subscriber";
  // The allowance returns gradually: 2 per 60 seconds is one every 30, so exactly one login passes
  // here and the next is refused. A counter reset only at the end of each minute would fail this
  // step.
  _now += 30;
  EXPECT_EQ(status("198.51.100.1"), 200);
  EXPECT_EQ(status("198.51.100.1"), 429);
  // A title the server does not serve is refused before anything is written.
  HttpReply other = service.Handle("POST", "/v1/login/custom-id", "",
                                   json{{"titleId", "T2"}, {"customId", "device-limits"}}.dump(), "192.0.2.9");
  // Comes from an address not used before, so its login limit can't be the reason. The title is
  // refused because titleIds lists only T1.
  EXPECT_EQ(other.status, 400);
  EXPECT_TRUE(json::parse(other.body)["error"]["details"].contains("titleId"));
}

// Runs each TEST_P of the fixture once per storage, including those in the namespace block further
// up, which belongs to the same unnamed namespace.
INSTANTIATE_TEST_SUITE_P(Storages, BackendServiceTest, FOURINAROW_ALL_STORAGES);

}  // namespace
}  // namespace fourinarow::server
