// HttpBackend against the real fourinarow-server: answers arrive on the main thread only through
// MainThreadQueue::RunPending, in the order the requests were made, with the ticket of the login;
// server errors keep their codes, a write-policy refusal (1198) and a rate limit (1199) too.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/MainThreadQueue.h"
#include "platform/http/HttpBackend.h"
#include "protocol/ErrorCodes.h"
#include "support/ServerProcess.h"

namespace fourinarow {
namespace {
namespace codes = protocol::ErrorCode;

// Runs the main-thread queue until `done` or 10 s.
template <typename Done>
bool PumpUntil(Done done) {
  // The steady clock keeps the 10 s limit independent of changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the deadline, so an answer delivered by the last pump still
  // counts even if the time has run out by then.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Callbacks run inside this call, on the test's own thread, so the variables they fill need no
    // lock when `done` reads them.
    MainThreadQueue::RunPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// GoogleTest builds a new fixture object for each test, so each test starts its own server process
// and makes its own logins.
class HttpBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to send
    // requests to a server that did not start.
    ASSERT_TRUE(server.Start()) << server.LogText();
    settings.serverUrl = "http://127.0.0.1:" + std::to_string(server.port());
    settings.titleId = "FOURINAROW";
  }

  // Turns the asynchronous login into a blocking one by pumping the queue until the success
  // callback has stored a result. A failed login is recorded as a test failure but leaves the
  // result empty, so the wait then lasts the full 10 s and the caller gets a default LoginResult.
  // Other requests' callbacks that are already queued run during this wait too.
  LoginResult Login(HttpBackend& backend, const std::string& customId) {
    std::optional<LoginResult> result;
    backend.LoginWithCustomId(customId, true, [&](const LoginResult& r) { result = r; },
                              [](const BackendError& e) { ADD_FAILURE() << e.code << " " << e.message; });
    // EXPECT rather than ASSERT, because the fatal macros can only be used in functions that
    // return void.
    EXPECT_TRUE(PumpUntil([&] { return result.has_value(); }));
    return result.value_or(LoginResult{});
  }

  // A fixture member, so the server outlives the backends, which are locals of the test bodies.
  testing::ServerProcess server;
  BackendSettings settings;
};

TEST_F(HttpBackendTest, AnswersRunOnTheMainThreadInRequestOrderWithTheLoginsTicket) {
  HttpBackend backend(settings);
  EXPECT_FALSE(backend.IsLoggedIn());
  const std::thread::id mainThread = std::this_thread::get_id();
  // Each success callback adds one entry, so this records both the order of the answers and how
  // many have arrived.
  std::vector<std::string> order;
  std::optional<LoginResult> login;
  std::optional<PlayerDataMap> data;
  std::optional<CurrencyResult> coins;

  // Queued back to back: each request is sent after the one before it has been answered, so the
  // write carries the login's ticket and the read sees the write.
  backend.LoginWithCustomId("client-device-1", true,
                            [&](const LoginResult& r) {
                              EXPECT_EQ(std::this_thread::get_id(), mainThread);
                              order.push_back("login");
                              login = r;
                            },
                            nullptr);
  backend.UpdatePlayerData({{"playerXP", "35"}}, DataVisibility::Private, [&] { order.push_back("write"); }, nullptr);
  backend.GetPlayerData("", {"playerXP"},
                        [&](const PlayerDataMap& d) {
                          order.push_back("read");
                          data = d;
                        },
                        nullptr);
  backend.SubtractCurrency("CN", 25, [&](const CurrencyResult& c) {
    order.push_back("coins");
    coins = c;
  }, nullptr);

  // Nothing runs until the main thread pumps the queue, however long the answers take to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(order.empty());
  // Fatal, because the optionals dereferenced below are filled only by these callbacks. A request
  // that fails adds no entry, so it would show up here as a timeout.
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"login", "write", "read", "coins"}));
  EXPECT_TRUE(login->newlyCreated);
  EXPECT_EQ(login->info.currencies.at("CN"), 1000);
  EXPECT_EQ(login->info.titleData.at("photongameversion"), "1");
  EXPECT_EQ(data->at("playerXP").value, "35");
  // The 1000 coins seen at login less the 25 subtracted.
  EXPECT_EQ(coins->balance, 975);
  EXPECT_TRUE(backend.IsLoggedIn());
  EXPECT_EQ(backend.PlayerId(), login->playerId);
  EXPECT_EQ(backend.SessionTicket().size(), 43u);
}

TEST_F(HttpBackendTest, EveryOperationReachesItsRoute) {
  // Both clients deliver through the one MainThreadQueue, so a single pump serves both, but each
  // keeps its own login.
  HttpBackend first(settings);
  HttpBackend second(settings);
  LoginResult me = Login(first, "client-me");
  LoginResult friendAccount = Login(second, "client-friend");
  int done = 0;
  // A failed request does not raise `done`, so besides this message the next PumpUntil would time
  // out.
  auto fail = [](const BackendError& e) { ADD_FAILURE() << e.code << " " << e.message; };
  std::vector<LeaderboardEntry> around, top, friendsBoard;
  std::vector<FriendInfo> friends;
  std::vector<StatisticValue> statistics;
  // Starts with an entry so that the empty list expected at the end can only come from the
  // callback having replaced it.
  std::vector<TitleNewsItem> news{{"placeholder", "", ""}};
  std::string name;

  second.UpdateDisplayName("Pal", [&](const std::string&) { ++done; }, fail);
  second.UpdateStatistics({{"HighScore", 900}}, [&] { ++done; }, fail);
  first.UpdateDisplayName("Me", [&](const std::string& n) { name = n; ++done; }, fail);
  first.UpdateStatistics({{"HighScore", 500}, {"Score", 2}}, [&] { ++done; }, fail);
  first.AddCurrency("CN", 10, [&](const CurrencyResult&) { ++done; }, fail);
  first.AddFriend(friendAccount.playerId, [&] { ++done; }, fail);
  // Asks for one of the two statistics written just before, so exactly one entry should come back,
  // with the value 2.
  first.GetStatistics({"Score"}, [&](const std::vector<StatisticValue>& s) { statistics = s; ++done; }, fail);
  // Requests are ordered within one client, not between two. Waiting for all seven makes sure the
  // friend's name and score of 900 are stored before the other client reads the leaderboards.
  ASSERT_TRUE(PumpUntil([&] { return done == 7; }));
  first.GetLeaderboardAroundPlayer("HighScore", 5, [&](const auto& e) { around = e; ++done; }, fail);
  first.GetLeaderboard("HighScore", 0, 1, [&](const auto& e) { top = e; ++done; }, fail);
  first.GetFriendsLeaderboardAroundPlayer("HighScore", 5, [&](const auto& e) { friendsBoard = e; ++done; }, fail);
  first.GetFriendsList([&](const auto& f) { friends = f; ++done; }, fail);
  first.WriteEvent("MAXCCUReaded", {{"MAXCCUReaded", true}}, [&] { ++done; }, fail);
  first.WriteEvent("LaunchGame", {}, [&] { ++done; }, fail);
  first.GetTitleNews(1, [&](const auto& n) { news = n; ++done; }, fail);
  // The counter carries on from the first batch: 7 + 7 = 14.
  ASSERT_TRUE(PumpUntil([&] { return done == 14; }));

  EXPECT_EQ(name, "Me");
  ASSERT_EQ(statistics.size(), 1u);
  EXPECT_EQ(statistics[0].value, 2);
  ASSERT_EQ(around.size(), 2u);
  EXPECT_EQ(around[0].displayName, "Pal");
  EXPECT_EQ(around[1].playerId, me.playerId);
  // Positions count from 0: Pal leads with 900, so the player with 500 is at 1.
  EXPECT_EQ(around[1].position, 1);
  ASSERT_EQ(top.size(), 1u);
  // The request asked for one entry from position 0, which leaves only the best score.
  EXPECT_EQ(top[0].value, 900);
  // The friends board holds the player as well as the one friend.
  EXPECT_EQ(friendsBoard.size(), 2u);
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(friends[0].displayName, "Pal");
  EXPECT_TRUE(news.empty());

  std::string events;
  // Success callbacks of WriteEvent carry no data, so what was stored is read back from the
  // server's database with its admin command.
  ASSERT_EQ(testing::RunServerAdmin(server.dbPath(), {"events", me.playerId}, &events), 0);
  EXPECT_NE(events.find(R"("body":{"MAXCCUReaded":true})"), std::string::npos) << events;
  EXPECT_NE(events.find(R"("name":"LaunchGame")"), std::string::npos) << events;

  bool removed = false;
  // Comes last because the friends list and friends board above depend on the friendship.
  first.RemoveFriend(friendAccount.playerId, [&] { removed = true; }, fail);
  ASSERT_TRUE(PumpUntil([&] { return removed; }));
}

TEST_F(HttpBackendTest, ServerErrorsKeepTheirCodesAndDetails) {
  HttpBackend backend(settings);
  // All requests come from one client, so the errors arrive in request order and can be checked by
  // index.
  std::vector<BackendError> errors;
  auto collect = [&](const BackendError& e) { errors.push_back(e); };
  auto unexpected = [] { ADD_FAILURE() << "success"; };

  backend.GetFriendsList([](const auto&) { ADD_FAILURE() << "success before login"; }, collect);
  // The second argument decides whether an unknown id gets a new account; with false the login
  // fails instead.
  backend.LoginWithCustomId("client-unknown", false, [](const auto&) { ADD_FAILURE() << "success"; }, collect);
  // Needed so that the next two requests fail for their own reasons and not with NotAuthenticated,
  // as the first one does.
  Login(backend, "client-errors");
  backend.AddFriend("0123456789ABCDEF", unexpected, collect);
  backend.UpdateDisplayName("", [](const auto&) { ADD_FAILURE() << "success"; }, collect);
  ASSERT_TRUE(PumpUntil([&] { return errors.size() == 4; }));

  EXPECT_EQ(errors[0].code, codes::NotAuthenticated);
  EXPECT_EQ(errors[0].httpStatus, 401);
  EXPECT_EQ(errors[1].code, codes::AccountNotFound);
  EXPECT_EQ(errors[2].code, codes::AccountNotFound);
  EXPECT_EQ(errors[3].code, codes::InvalidParams);
  EXPECT_EQ(errors[3].httpStatus, 400);
  // The details are keyed by the name of the faulty parameter.
  EXPECT_EQ(errors[3].details.count("displayName"), 1u);
}

// A refusal of the title's write policy and a rate limit reach the game as failed requests with the
// server's codes and statuses, like any other error.
TEST(HttpBackendLimitsTest, PolicyRefusalsAndRateLimitsAreFailedRequestsWithTheirCodes) {
  // Starts its own server instead of using the fixture, because the limit of two writes has to be
  // given on the command line.
  testing::ServerProcess server({.dbPath = "", .extraArgs = {"--write-limit", "2"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  HttpBackend backend({.serverUrl = "http://127.0.0.1:" + std::to_string(server.port()), .titleId = "4INAROW"});
  bool loggedIn = false;
  backend.LoginWithCustomId("client-limits", true, [&](const LoginResult&) { loggedIn = true; },
                            [](const BackendError& e) { ADD_FAILURE() << e.code << " " << e.message; });
  ASSERT_TRUE(PumpUntil([&] { return loggedIn; }));

  std::vector<BackendError> errors;
  int successes = 0;
  auto fail = [&](const BackendError& e) { errors.push_back(e); };
  // The refused write still uses up one of the two allowed: this one is refused, the first
  // UpdateStatistics succeeds, and the second is the third write and gets 429. The order of these
  // three calls therefore matters.
  backend.AddCurrency("CN", 1'000'000, [&](const CurrencyResult&) { ++successes; }, fail);  // over the policy
  backend.UpdateStatistics({{"Score", 1}}, [&] { ++successes; }, fail);
  backend.UpdateStatistics({{"Score", 2}}, [&] { ++successes; }, fail);  // over the write limit
  // Counts both outcomes, so a wrong mix ends the wait at once and is reported by the checks below
  // rather than as a timeout.
  ASSERT_TRUE(PumpUntil([&] { return successes + errors.size() == 3; }));
  EXPECT_EQ(successes, 1);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, codes::WriteRefused);
  EXPECT_EQ(errors[0].httpStatus, 403);
  EXPECT_EQ(errors[0].details.count("currency"), 1u);
  EXPECT_EQ(errors[1].code, codes::TooManyRequests);
  EXPECT_EQ(errors[1].httpStatus, 429);
  EXPECT_FALSE(errors[1].message.empty());
}

}  // namespace
}  // namespace fourinarow
