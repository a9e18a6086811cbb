// HttpBackend and HttpFetcher over a fake HttpClient that answers when the test says (as the
// browser's fetch does, on the main thread and one request after the other): what each asks of its
// client, that a request queued behind the login goes out with the ticket its answer brought, that
// the answers' callbacks run only from the main thread's queue, in the order the answers came, and
// what a fetch's result says of each kind of answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "support/FakeHttpClient.h"
#include "platform/MainThreadQueue.h"
#include "platform/http/HttpBackend.h"
#include "platform/http/HttpFetch.h"
#include "protocol/ErrorCodes.h"

namespace fourinarow {
namespace {
using nlohmann::json;
using testing::FakeHttpWire;
using testing::HeaderOf;

const std::string LOGIN_ANSWER = R"({
  "playerId":"ABCDEF0123456789","sessionTicket":"ticket-1","newlyCreated":false,
  "info":{"account":{"playerId":"ABCDEF0123456789","createdAt":"2024-01-01T00:00:00Z","lastLoginAt":"2024-01-02T00:00:00Z"},
          "profile":{"displayName":"Ann","avatarUrl":""},
          "currencies":{"CN":1000},"playerData":{},"titleData":{},"statistics":[]}})";

BackendSettings Settings() {
  return {.serverUrl = "http://127.0.0.1:7350", .titleId = "FOURINAROW", .connectTimeoutMs = 1234,
          .requestTimeoutMs = 5678};
}

TEST(HttpBackendOverAClient, AsksForOneKeptAliveConnectionInOrderThatDrainsAtTheEnd) {
  FakeHttpWire wire;
  {
    HttpBackend backend(Settings(), wire.Factory());
    ASSERT_TRUE(wire.options.has_value());
    EXPECT_EQ(wire.options->order, HttpOrder::InOrder);
    EXPECT_EQ(wire.options->connection, HttpConnection::KeptAlive);
    EXPECT_EQ(wire.options->drain, HttpBackend::SHUTDOWN_DRAIN);
    EXPECT_TRUE(wire.options->deliver);

    backend.GetFriendsList(nullptr, nullptr);
    const HttpRequest& sent = wire.SendNext();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "http://127.0.0.1:7350/v1/friends/list");
    EXPECT_EQ(HeaderOf(sent, "Content-Type"), "application/json");
    EXPECT_EQ(HeaderOf(sent, "Authorization"), std::nullopt);
    EXPECT_EQ(json::parse(sent.body), json::object());
    EXPECT_EQ(sent.connectTimeoutMs, 1234);
    EXPECT_EQ(sent.timeoutMs, 5678);
    EXPECT_EQ(wire.clients, 1);
  }
  EXPECT_EQ(wire.clients, 0);
}

TEST(HttpBackendOverAClient, ARequestQueuedBehindTheLoginGoesOutWithItsTicketAndAnswersRunInOrder) {
  FakeHttpWire wire;
  HttpBackend backend(Settings(), wire.Factory());
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::string> order;
  std::optional<BackendError> coinsError;
  backend.LoginWithCustomId("device-1", true, [&](const LoginResult& result) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    order.push_back("login " + result.info.displayName);
  }, [](const BackendError& e) { ADD_FAILURE() << e.message; });
  backend.GetPlayerData("", {"playerXP"}, [&](const PlayerDataMap& data) {
    order.push_back("data " + data.at("playerXP").value);
  }, [](const BackendError& e) { ADD_FAILURE() << e.message; });
  backend.AddCurrency("CN", 5, [&](const CurrencyResult&) { order.push_back("coins"); }, [&](const BackendError& e) {
    order.push_back("coins failed");
    coinsError = e;
  });

  // All three are queued before the login has an answer.
  ASSERT_EQ(wire.queued.size(), 3u);
  const HttpRequest& login = wire.SendNext();
  EXPECT_EQ(login.url, "http://127.0.0.1:7350/v1/login/custom-id");
  EXPECT_EQ(json::parse(login.body).value("customId", ""), "device-1");
  EXPECT_EQ(HeaderOf(login, "Authorization"), std::nullopt);
  wire.Answer(200, LOGIN_ANSWER);
  // The ticket is the backend's as soon as the answer is in, before its callback runs.
  EXPECT_TRUE(backend.IsLoggedIn());
  EXPECT_EQ(backend.SessionTicket(), "ticket-1");

  const HttpRequest& read = wire.SendNext();
  EXPECT_EQ(HeaderOf(read, "Authorization"), "Bearer ticket-1");
  wire.Answer(200, R"({"data":{"playerXP":{"value":"35","visibility":"private"}}})");

  const HttpRequest& coins = wire.SendNext();
  EXPECT_EQ(HeaderOf(coins, "Authorization"), "Bearer ticket-1");
  wire.Answer(0, "", "Could not establish connection");

  // Nothing has run until the main thread runs its queue.
  EXPECT_TRUE(order.empty());
  MainThreadQueue::RunPending();
  EXPECT_EQ(order, (std::vector<std::string>{"login Ann", "data 35", "coins failed"}));
  ASSERT_TRUE(coinsError.has_value());
  EXPECT_EQ(coinsError->code, protocol::ErrorCode::ServiceUnavailable);
  EXPECT_EQ(coinsError->httpStatus, 0);
  EXPECT_NE(coinsError->message.find("Cannot resolve"), std::string::npos) << coinsError->message;
  EXPECT_NE(coinsError->message.find("Could not establish connection"), std::string::npos) << coinsError->message;
}

TEST(HttpBackendOverAClient, OnlyALoginAnswerThatReadsWholeBringsATicket) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    bool loggedIn;
  };
  const std::vector<Case> cases = {
      {"a login", 200, LOGIN_ANSWER, true},
      {"a refusal", 401, R"({"error":{"code":1011,"message":"no"},"sessionTicket":"ticket-1"})", false},
      {"a ticket without the rest", 200, R"({"sessionTicket":"ticket-1"})", false},
      {"no answer", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainThreadQueue::Clear();
    FakeHttpWire wire;
    HttpBackend backend(Settings(), wire.Factory());
    int successes = 0, errors = 0;
    backend.LoginWithCustomId("device-1", true, [&](const LoginResult&) { ++successes; },
                              [&](const BackendError&) { ++errors; });
    backend.WriteEvent("LaunchGame", {}, nullptr, nullptr);
    wire.SendNext();
    wire.Answer(c.status, c.body, c.status == 0 ? "Connection" : "");
    const HttpRequest& next = wire.SendNext();
    EXPECT_EQ(HeaderOf(next, "Authorization").has_value(), c.loggedIn);
    EXPECT_EQ(backend.IsLoggedIn(), c.loggedIn);
    MainThreadQueue::RunPending();
    EXPECT_EQ(successes, c.loggedIn ? 1 : 0);
    EXPECT_EQ(errors, c.loggedIn ? 0 : 1);
  }
}

TEST(HttpFetcherOverAClient, FetchesSideBySideAndSaysWhatEachAnswerWas) {
  FakeHttpWire wire;
  HttpFetcher fetcher({.connectMs = 321, .readMs = 654}, wire.Factory());
  ASSERT_TRUE(wire.options.has_value());
  EXPECT_EQ(wire.options->order, HttpOrder::Parallel);
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string error;  // of the answer
    bool ok;
    std::string resultError;
  };
  const std::vector<Case> cases = {
      {"a document", 200, "{\"suspended\":false}", "", true, ""},
      {"an error page", 404, "<html>not here</html>", "", false, "HTTP 404"},
      {"no answer", 0, "", "Connection", false, "Connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<HttpFetchResult> result;
    fetcher.Get("http://127.0.0.1:7350/v1/redirect", [&](const HttpFetchResult& r) { result = r; });
    const HttpRequest& sent = wire.SendNext();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.url, "http://127.0.0.1:7350/v1/redirect");
    EXPECT_EQ(sent.connectTimeoutMs, 321);
    EXPECT_EQ(sent.timeoutMs, 654);
    wire.Answer(c.status, c.body, c.error);
    EXPECT_FALSE(result.has_value());
    MainThreadQueue::RunPending();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->ok, c.ok);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->body, c.body);
    EXPECT_EQ(result->error, c.resultError);
  }
}

}  // namespace
}  // namespace fourinarow
