// DesktopHttpClient against small loopback HTTP servers in the test's process: in-order requests go
// out one at a time (over one connection when kept alive) and answer in order, on the main thread and
// only there; parallel ones go out side by side; the hooks carry one answer into the next request;
// failures come back as status 0 with a reason; destruction drains, cuts off or waits as its options
// say, and never delivers an answer afterwards.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/MainThreadQueue.h"
#include "platform/http/DesktopHttpClient.h"

namespace fourinarow {
namespace {
using namespace std::chrono_literals;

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

// An HTTP server on a free loopback port with the routes `routes` gives it, serving until destroyed.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    routes(_server);
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
  }
  ~LoopbackServer() {
    _server.stop();
    _thread.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }

 private:
  httplib::Server _server;
  int _port = 0;
  std::thread _thread;
};

// Holds server handlers until the test opens it (or the safety time-out passes).
class Gate {
 public:
  // True when opened, false when the time-out passed first.
  bool Wait(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, timeout, [this] { return _open; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = true;
    _changed.notify_all();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _open = false;
};

// Polls `done` (running the main-thread queue when asked) until it holds or 10 s pass.
bool WaitFor(const std::function<bool()>& done, bool runMainThreadQueue = true) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (runMainThreadQueue) MainThreadQueue::RunPending();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

HttpClientOptions Options(HttpOrder order, HttpConnection connection = HttpConnection::PerRequest,
                          std::chrono::milliseconds drain = 0ms) {
  return {.order = order, .connection = connection, .drain = drain, .deliver = MainThreadQueue::Post};
}

HttpRequest Post(const std::string& url, std::string body = "{}") {
  return {.method = "POST", .url = url, .body = std::move(body), .headers = {{"Content-Type", "application/json"}}};
}

TEST(DesktopHttpClient, InOrderRequestsGoOutOneAtATimeAndAnswerInOrderOnTheMainThread) {
  struct Case {
    const char* what;
    HttpConnection connection;
    size_t connections;  // client ports the server saw
  };
  const std::vector<Case> cases = {
      {"kept alive", HttpConnection::KeptAlive, 1},
      {"a connection each", HttpConnection::PerRequest, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainThreadQueue::Clear();
    std::mutex mutex;
    std::vector<std::string> arrivals;
    std::set<int> ports;
    std::atomic<int> inHandler{0}, mostAtOnce{0};
    LoopbackServer server([&](httplib::Server& s) {
      s.Post("/n", [&](const httplib::Request& request, httplib::Response& response) {
        int now = ++inHandler;
        mostAtOnce = std::max(mostAtOnce.load(), now);
        // The first answer is the slowest: a client that did not wait would overtake it.
        if (request.body == "0") std::this_thread::sleep_for(50ms);
        {
          std::lock_guard<std::mutex> lock(mutex);
          arrivals.push_back(request.body);
          ports.insert(request.remote_port);
        }
        --inHandler;
        response.set_content("answer " + request.body, "text/plain");
      });
    });
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> answers;
    DesktopHttpClient http(Options(HttpOrder::InOrder, c.connection));
    for (int i = 0; i < 5; ++i) {
      http.Request(Post(server.Url("/n"), std::to_string(i)), [&](const HttpAnswer& answer) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        EXPECT_EQ(answer.status, 200);
        answers.push_back(answer.body);
      });
    }
    // Every request is answered before the main thread runs its queue, and no callback has run.
    ASSERT_TRUE(WaitFor([&] { return MainThreadQueue::PendingCount() == 5; }, /*runMainThreadQueue=*/false));
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(WaitFor([&] { return answers.size() == 5; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"answer 0", "answer 1", "answer 2", "answer 3", "answer 4"}));
    EXPECT_EQ(arrivals, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(mostAtOnce.load(), 1);
    EXPECT_EQ(ports.size(), c.connections);
  }
}

TEST(DesktopHttpClient, ParallelRequestsGoOutSideBySide) {
  // Each handler answers "together" only once all three requests are in the server at the same time.
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/together", [&](const httplib::Request&, httplib::Response& response) {
      std::unique_lock<std::mutex> lock(mutex);
      ++arrived;
      changed.notify_all();
      bool together = changed.wait_for(lock, 10s, [&] { return arrived == 3; });
      response.set_content(together ? "together" : "alone", "text/plain");
    });
  });
  DesktopHttpClient http(Options(HttpOrder::Parallel));
  std::vector<std::string> answers;
  for (int i = 0; i < 3; ++i) {
    http.Request({.method = "GET", .url = server.Url("/together")},
                 [&](const HttpAnswer& answer) { answers.push_back(answer.body); });
  }
  ASSERT_TRUE(WaitFor([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"together", "together", "together"}));
}

TEST(DesktopHttpClient, TheHooksCarryAnAnswerIntoTheRequestQueuedBehindIt) {
  LoopbackServer server([](httplib::Server& s) {
    s.Post("/login", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(30ms);  // the next request is queued long before this answer
      response.set_content("ticket-7", "text/plain");
    });
    s.Post("/whoami", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_header_value("Authorization"), "text/plain");
    });
  });
  std::mutex mutex;
  std::string ticket;  // written by the first answer's hook, read by the second request's
  DesktopHttpClient http(Options(HttpOrder::InOrder, HttpConnection::KeptAlive));
  HttpRequest login = Post(server.Url("/login"));
  login.onArrival = [&](const HttpAnswer& answer) {
    std::lock_guard<std::mutex> lock(mutex);
    ticket = answer.body;
  };
  HttpRequest whoami = Post(server.Url("/whoami"));
  whoami.beforeSend = [&](HttpRequest& out) {
    std::lock_guard<std::mutex> lock(mutex);
    out.headers.emplace_back("Authorization", "Bearer " + ticket);
  };
  std::string seen;
  http.Request(std::move(login), nullptr);
  http.Request(std::move(whoami), [&](const HttpAnswer& answer) { seen = answer.body; });
  ASSERT_TRUE(WaitFor([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, "Bearer ticket-7");
}

TEST(DesktopHttpClient, AnswersComeBackAsTheyAreAndNoAnswerIsStatusZeroWithAReason) {
  Gate release;  // keeps the slow route from answering until the test ends
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("<html>not here</html>", "text/html");
    });
    s.Post("/broken", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content(R"({"error":{"code":1002}})", "application/json");
    });
    s.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_header_value("X-Probe") + "|" + request.target, "text/plain");
    });
    s.Post("/slow", [&](const httplib::Request&, httplib::Response& response) {
      release.Wait();
      response.set_content("late", "text/plain");
    });
  });
  struct Case {
    const char* what;
    HttpRequest request;
    int status;
    std::string body;
    std::string errorPart;  // in the reason when status is 0
  };
  HttpRequest probe{.method = "GET", .url = server.Url("/echo?x=1"), .headers = {{"X-Probe", "yes"}}};
  HttpRequest slow = Post(server.Url("/slow"));
  slow.timeoutMs = 200;
  HttpRequest patch = Post(server.Url("/missing"));
  patch.method = "PATCH";
  const std::vector<Case> cases = {
      {"an error page", Post(server.Url("/missing")), 404, "<html>not here</html>", ""},
      {"a failing server", Post(server.Url("/broken")), 500, R"({"error":{"code":1002}})", ""},
      {"headers and query", probe, 200, "yes|/echo?x=1", ""},
      {"nobody listening", Post("http://127.0.0.1:" + std::to_string(DeadPort()) + "/x"), 0, "", "Connection"},
      {"slower than the time-out", slow, 0, "", "Read"},
      {"no http address", Post("ftp://127.0.0.1/x"), 0, "", "not an http address"},
      {"an unknown method", patch, 0, "", "unsupported method PATCH"},
  };
  DesktopHttpClient http(Options(HttpOrder::InOrder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<HttpAnswer> answer;
    http.Request(c.request, [&](const HttpAnswer& a) { answer = a; });
    ASSERT_TRUE(WaitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
    if (c.status == 0) {
      EXPECT_NE(answer->error.find(c.errorPart), std::string::npos) << answer->error;
    } else {
      EXPECT_EQ(answer->error, "");
    }
  }
  release.Open();
}

TEST(DesktopHttpClient, ADrainSendsWhatWasQueuedAndDeliversNothingAfterwards) {
  std::atomic<int> received{0};
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/save", [&](const httplib::Request&, httplib::Response& response) {
      ++received;
      response.set_content("{}", "application/json");
    });
  });
  int callbacks = 0;
  {
    DesktopHttpClient http(Options(HttpOrder::InOrder, HttpConnection::KeptAlive, 1500ms));
    for (int i = 0; i < 10; ++i) http.Request(Post(server.Url("/save")), [&](const HttpAnswer&) { ++callbacks; });
  }
  EXPECT_EQ(received.load(), 10);
  MainThreadQueue::RunPending();
  EXPECT_EQ(callbacks, 0);
}

TEST(DesktopHttpClient, TheEndOfTheDrainCutsOffTheRequestInFlightAndDropsTheRest) {
  Gate release;
  std::atomic<int> received{0};
  std::atomic<bool> answered{false};
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/hold", [&](const httplib::Request&, httplib::Response& response) {
      ++received;
      release.Wait();
      answered = true;
      response.set_content("{}", "application/json");
    });
  });
  int callbacks = 0;
  {
    DesktopHttpClient http(Options(HttpOrder::InOrder, HttpConnection::KeptAlive, 100ms));
    for (int i = 0; i < 3; ++i) http.Request(Post(server.Url("/hold")), [&](const HttpAnswer&) { ++callbacks; });
    ASSERT_TRUE(WaitFor([&] { return received.load() == 1; }, /*runMainThreadQueue=*/false));
  }
  // The destructor came back while the server still held the first request.
  EXPECT_FALSE(answered.load());
  release.Open();
  MainThreadQueue::RunPending();
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(received.load(), 1);
}

TEST(DesktopHttpClient, WithoutADrainDestructionDropsTheQueueAndFinishesWhatIsInFlight) {
  struct Case {
    const char* what;
    HttpOrder order;
    int reached;  // requests the server answered before the destructor came back
  };
  const std::vector<Case> cases = {
      {"in order: the one in flight", HttpOrder::InOrder, 1},
      {"in parallel: all of them", HttpOrder::Parallel, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainThreadQueue::Clear();
    std::atomic<int> received{0}, finished{0};
    LoopbackServer server([&](httplib::Server& s) {
      s.Post("/work", [&](const httplib::Request&, httplib::Response& response) {
        ++received;
        std::this_thread::sleep_for(300ms);  // long enough for the client to be destroyed meanwhile
        ++finished;
        response.set_content("{}", "application/json");
      });
    });
    int callbacks = 0;
    {
      DesktopHttpClient http(Options(c.order));
      for (int i = 0; i < 3; ++i) http.Request(Post(server.Url("/work")), [&](const HttpAnswer&) { ++callbacks; });
      ASSERT_TRUE(WaitFor([&] { return received.load() == c.reached; }, /*runMainThreadQueue=*/false));
    }
    EXPECT_EQ(finished.load(), c.reached);
    EXPECT_EQ(received.load(), c.reached);
    MainThreadQueue::RunPending();
    EXPECT_EQ(callbacks, 0);
  }
}

}  // namespace
}  // namespace fourinarow
