// HttpBackend when the back end cannot help: nobody listening, a server that fails (5xx), one that
// answers with garbage. Each request gets its error callback once, with code 1123, and never its
// success callback. The misbehaving servers are small in-process HTTP servers on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/MainThreadQueue.h"
#include "platform/http/HttpBackend.h"
#include "protocol/ErrorCodes.h"

namespace fourinarow {
namespace {
namespace codes = protocol::ErrorCode;

// A loopback port on which nothing listens: bound once to learn a free number, then closed.
int DeadPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t size = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

struct Outcomes {
  int successes = 0;
  std::vector<BackendError> errors;
};

// Sends one of each kind of request and waits for all their callbacks.
Outcomes SendEveryKind(HttpBackend& backend) {
  Outcomes out;
  auto success = [&out](const auto&...) { ++out.successes; };
  auto failure = [&out](const BackendError& e) { out.errors.push_back(e); };
  backend.LoginWithCustomId("device", true, success, failure);
  backend.UpdatePlayerData({{"k", "v"}}, DataVisibility::Public, success, failure);
  backend.GetLeaderboardAroundPlayer("HighScore", 25, success, failure);
  backend.AddCurrency("CN", 5, success, failure);
  backend.WriteEvent("Login", {{"loginType", std::string("Guest")}}, success, failure);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (out.successes + static_cast<int>(out.errors.size()) < 5 && std::chrono::steady_clock::now() < deadline) {
    MainThreadQueue::RunPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Late duplicates would show up here.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  MainThreadQueue::RunPending();
  return out;
}

TEST(HttpBackendFailure, NobodyListeningIs1123WithoutAnHttpStatus) {
  HttpBackend backend({.serverUrl = "http://127.0.0.1:" + std::to_string(DeadPort()), .titleId = "T"});
  Outcomes out = SendEveryKind(backend);
  EXPECT_EQ(out.successes, 0);
  ASSERT_EQ(out.errors.size(), 5u);
  for (const BackendError& error : out.errors) {
    EXPECT_EQ(error.code, codes::ServiceUnavailable);
    EXPECT_EQ(error.httpStatus, 0);
    EXPECT_NE(error.message.find("Cannot resolve"), std::string::npos) << error.message;
  }
  EXPECT_FALSE(backend.IsLoggedIn());
}

TEST(HttpBackendFailure, FailingOrGarbledServersAre1123) {
  struct Case {
    const char* what;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"internal error", 500, R"({"error":{"code":1002,"message":"x"}})"},
      {"gateway page", 502, "<html>bad gateway</html>"},
      {"200 with text", 200, "hello"},
      {"200 with the wrong JSON", 200, R"({"unexpected":true})"},
      {"200 with a JSON array", 200, "[]"},
      {"404 page", 404, "<html>not here</html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainThreadQueue::Clear();
    httplib::Server garbage;
    garbage.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
      response.status = c.status;
      response.set_content(c.body, "text/plain");
    });
    int port = garbage.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { garbage.listen_after_bind(); });
    {
      HttpBackend backend({.serverUrl = "http://127.0.0.1:" + std::to_string(port), .titleId = "T"});
      Outcomes out = SendEveryKind(backend);
      // Only {"unexpected":true} is a valid answer to the operations that answer {}.
      bool emptyAnswersAccepted = c.body == R"({"unexpected":true})";
      EXPECT_EQ(out.successes, emptyAnswersAccepted ? 2 : 0);
      EXPECT_EQ(out.errors.size(), emptyAnswersAccepted ? 3u : 5u);
      for (const BackendError& error : out.errors) {
        EXPECT_EQ(error.code, codes::ServiceUnavailable) << error.message;
        EXPECT_EQ(error.httpStatus, c.status);
      }
      EXPECT_FALSE(backend.IsLoggedIn());
    }
    garbage.stop();
    serving.join();
  }
}

TEST(HttpBackendFailure, DestroyingTheClientSendsWhatWasQueued) {
  // A save queued just before the app quits must still reach the server.
  httplib::Server server;
  std::atomic<int> received{0};
  server.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++received;
    response.set_content("{}", "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  {
    HttpBackend backend({.serverUrl = "http://127.0.0.1:" + std::to_string(port), .titleId = "T"});
    for (int i = 0; i < 10; ++i) backend.WriteEvent("ButtonClick", {}, [] {}, [](const BackendError&) {});
  }
  EXPECT_EQ(received.load(), 10);
  server.stop();
  serving.join();
}

TEST(HttpBackendFailure, DestroyingTheClientGivesUpOnASlowServer) {
  // A server that holds every request for a long time.
  httplib::Server slow;
  slow.Post(".*", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    response.set_content("{}", "application/json");
  });
  int port = slow.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { slow.listen_after_bind(); });
  int callbacks = 0;
  auto start = std::chrono::steady_clock::now();
  {
    HttpBackend backend({.serverUrl = "http://127.0.0.1:" + std::to_string(port), .titleId = "T"});
    for (int i = 0; i < 40; ++i) {
      backend.WriteEvent("ButtonClick", {}, [&] { ++callbacks; }, [&](const BackendError&) { ++callbacks; });
    }
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  MainThreadQueue::RunPending();
  // 40 requests would take 12 s; the client stops trying after its drain time.
  EXPECT_LT(callbacks, 40);
  EXPECT_LT(elapsed, std::chrono::seconds(6));
  slow.stop();
  serving.join();
}

}  // namespace
}  // namespace fourinarow
