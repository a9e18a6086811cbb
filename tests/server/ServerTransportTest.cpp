// fourinarow-server's HTTP transport under hostile clients, as a black box over raw sockets: bodies
// over the cap (chunked, or announced with a huge Content-Length), slow and idle connections beside
// ordinary requests, a POST without a body, control characters in the logged path, a stop while
// clients trickle or a body is still arriving, a database that takes no writes, reads while another
// process holds the write lock, and a server filled with idle connections from many addresses. Every
// wait is bounded by a few seconds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "protocol/ErrorCodes.h"
#include "support/ServerProcess.h"
#include "support/WebSocketPeer.h"

namespace fourinarow {
namespace {
using nlohmann::json;
using testing::JsonReply;
using testing::PostJson;
using testing::ServerProcess;
using Clock = std::chrono::steady_clock;
namespace codes = protocol::ErrorCode;

int64_t MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A raw client socket to the server, from a chosen loopback source address (the whole 127/8 is
// local, so many addresses keep tests clear of the per-address connection cap).
class RawClient {
 public:
  RawClient(int port, const std::string& source = "127.0.0.1", int sendBuffer = 0) {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sendBuffer > 0) setsockopt(_fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    int one = 1;
    setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    _connected = connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  }
  ~RawClient() {
    if (_fd >= 0) close(_fd);
  }
  RawClient(RawClient&& other) noexcept : _fd(other._fd), _connected(other._connected), _received(other._received) {
    other._fd = -1;
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return _connected; }

  // Sends everything unless the peer is gone or `timeoutMs` passes.
  bool Send(std::string_view data, int timeoutMs = 2000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!data.empty()) {
      pollfd fd{_fd, POLLOUT, 0};
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0 || poll(&fd, 1, left) <= 0) return false;
      ssize_t n = send(_fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Whether the server has written something (an answer, or the close).
  bool Readable(int timeoutMs = 0) {
    pollfd fd{_fd, POLLIN, 0};
    return poll(&fd, 1, timeoutMs) > 0;
  }

  // Whether the server ends the connection (after what it still had to say) within `timeoutMs`.
  bool ClosedByPeer(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0 || !Readable(left)) return false;
      char buffer[8192];
      if (recv(_fd, buffer, sizeof(buffer), 0) <= 0) return true;
    }
  }

  // Reads one answer (its header and a Content-Length body); status 0 when none came in time.
  JsonReply ReadReply(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    JsonReply reply;
    while (true) {
      size_t headerEnd = _received.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        std::string header = _received.substr(0, headerEnd);
        size_t length = 0;
        size_t at = header.find("Content-Length: ");
        if (at == std::string::npos) at = header.find("content-length: ");
        if (at != std::string::npos) length = std::stoul(header.substr(at + 16));
        if (_received.size() >= headerEnd + 4 + length) {
          reply.status = std::atoi(header.c_str() + header.find(' ') + 1);
          reply.text = _received.substr(headerEnd + 4, length);
          reply.body = json::parse(reply.text, nullptr, false);
          _received.erase(0, headerEnd + 4 + length);
          return reply;
        }
      }
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0 || !Readable(left)) return reply;
      char buffer[8192];
      ssize_t n = recv(_fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return reply;
      _received.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int _fd = -1;
  bool _connected = false;
  std::string _received;
};

std::string Post(const std::string& path, const std::string& body, const std::string& ticket = {}) {
  std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  if (!ticket.empty()) request += "Authorization: Bearer " + ticket + "\r\n";
  return request + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int64_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

class ServerTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()) << server.LogText(); }

  std::string LoginTicket(const std::string& customId) {
    JsonReply reply = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "FOURINAROW"}, {"customId", customId}});
    EXPECT_EQ(reply.status, 200) << reply.text;
    return reply.body.value("sessionTicket", "");
  }

  // An ordinary request on a fresh connection; its answer, and how long it took.
  std::pair<JsonReply, int64_t> TimedRead(const std::string& ticket) {
    auto start = Clock::now();
    RawClient client(server.port());
    client.Send(Post("/v1/friends/list", "{}", ticket));
    JsonReply reply = client.ReadReply(3000);
    return {reply, MillisSince(start)};
  }

  ServerProcess server;
};

TEST_F(ServerTransportTest, BodiesOverTheCapAreRefusedAsSoonAsTheCapIsPassed) {
  const int64_t residentBefore = ResidentKiB(server.pid());
  {
    SCOPED_TRACE("chunked");
    RawClient client(server.port(), "127.0.0.1", 64 * 1024);
    ASSERT_TRUE(client.Send("POST /v1/player-data/update HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'v') + "\r\n";
    constexpr int64_t ATTEMPT_BYTES = 256LL * 1024 * 1024;
    int64_t sent = 0;
    while (sent < ATTEMPT_BYTES && !client.Readable() && client.Send(chunk)) sent += static_cast<int64_t>(chunk.size());
    JsonReply reply = client.ReadReply(2000);
    EXPECT_EQ(reply.status, 413) << reply.text;
    EXPECT_EQ(reply.ErrorCode(), codes::InvalidParams) << reply.text;
    // Only what the socket buffers hold got past the cap.
    EXPECT_LT(sent, 16LL * 1024 * 1024) << "the server kept reading a chunked body far over the cap";
    const int64_t residentAfter = ResidentKiB(server.pid());
    EXPECT_LT(residentAfter - residentBefore, 32 * 1024) << residentBefore << " KiB before, " << residentAfter << " after";
    EXPECT_TRUE(client.ClosedByPeer(1000)) << "the connection stays open after the refusal";
  }
  {
    SCOPED_TRACE("10 GB announced");
    RawClient client(server.port());
    auto start = Clock::now();
    ASSERT_TRUE(client.Send("POST /v1/player-data/update HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Length: 10737418240\r\n\r\n{\"data\":"));
    JsonReply reply = client.ReadReply(2000);
    EXPECT_EQ(reply.status, 413) << reply.text;
    EXPECT_EQ(reply.ErrorCode(), codes::InvalidParams);
    EXPECT_LT(MillisSince(start), 1000);
  }
  EXPECT_EQ(PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "after-cap"}}).status, 200);
}

TEST_F(ServerTransportTest, SlowAndIdleConnectionsDoNotDelayAnOrdinaryRequest) {
  const std::string ticket = LoginTicket("device-ordinary");
  struct Case {
    const char* what;
    int connections;
    bool completeRequest;  // false: one byte of a header, then nothing
  };
  for (const Case& c : {Case{"slow headers", 48, false}, Case{"idle kept-alive", 200, true}}) {
    SCOPED_TRACE(c.what);
    std::vector<RawClient> attackers;
    for (int i = 0; i < c.connections; ++i) {
      attackers.emplace_back(server.port(), "127.0.0." + std::to_string(2 + i / 40));
      ASSERT_TRUE(attackers.back().connected());
      attackers.back().Send(c.completeRequest ? Post("/v1/friends/list", "{}", ticket) : std::string("P"));
    }
    if (c.completeRequest) {
      auto deadline = Clock::now() + std::chrono::seconds(3);
      for (RawClient& attacker : attackers) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        attacker.ReadReply(std::max(left, 1));
      }
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto [reply, millis] = TimedRead(ticket);
      EXPECT_EQ(reply.status, 200) << reply.text;
      EXPECT_LT(millis, 1000) << "attempt " << attempt;
    }
  }
}

// A login request in two halves: the header asking for "100 Continue", then the body. Once the
// client has the 100 the server is reading the request (the connection is no longer idle).
struct SplitLogin {
  std::string header;
  std::string body;
};
SplitLogin LoginAskingToContinue(const std::string& customId) {
  const std::string body = R"({"titleId":"FOURINAROW","customId":")" + customId + R"("})";
  return {"POST /v1/login/custom-id HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
          "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
          body};
}

// Sends the header of `login` and waits for the server's 100.
bool StartRequest(RawClient& client, const SplitLogin& login) {
  return client.Send(login.header) && client.ReadReply(3000).status == 100;
}

ServerProcess SmallServer(std::vector<std::string> caps) {
  caps.insert(caps.end(), {"--idle-timeout", "60", "--login-limit", "0"});
  return ServerProcess({.dbPath = "", .extraArgs = std::move(caps)});
}

// A server at its total (here 24 connections, 4 per address) held by idle connections from many
// addresses: a client from a new address still logs in, because the connection idle the longest is
// closed to make room. A request under way and a WebSocket (long-lived, never idle) keep their
// places, and the newest idle connections stay usable.
TEST(ServerIdleEvictionTest, ANewAddressLogsInWhileIdleConnectionsFromManyAddressesFillTheServer) {
  struct Case {
    const char* what;
    bool keptAlive;  // true: one request answered, then idle; false: not a byte sent
  };
  for (const Case& c : {Case{"not yet sent a byte", false}, Case{"kept alive after an answer", true}}) {
    SCOPED_TRACE(c.what);
    ServerProcess server = SmallServer({"--max-connections", "24", "--max-connections-per-address", "4"});
    ASSERT_TRUE(server.Start()) << server.LogText();
    testing::WebSocketPeer socket;
    ASSERT_TRUE(socket.Connect(server.port(), "/v1/realtime/ws"));
    const SplitLogin slowLogin = LoginAskingToContinue("device-slow");
    RawClient slow(server.port(), "127.0.0.50");
    ASSERT_TRUE(StartRequest(slow, slowLogin));

    // 8 addresses x 4: more than the 22 places left, each address under its own cap.
    std::vector<RawClient> idle;
    for (int i = 0; i < 32; ++i) {
      idle.emplace_back(server.port(), "127.0.0." + std::to_string(2 + i / 4));
      ASSERT_TRUE(idle.back().connected()) << i;
      if (c.keptAlive) {
        ASSERT_TRUE(idle.back().Send(Post("/v1/friends/list", "{}")));
        ASSERT_NE(idle.back().ReadReply(3000).status, 0) << i;
      }
    }

    RawClient fresh(server.port(), "127.0.0.200");
    ASSERT_TRUE(fresh.Send(Post("/v1/login/custom-id", R"({"titleId":"FOURINAROW","customId":"device-fresh"})")));
    JsonReply reply = fresh.ReadReply(1000);
    EXPECT_EQ(reply.status, 200) << reply.text << "\n" << server.LogText();
    EXPECT_TRUE(reply.body.is_object() && !reply.body.value("sessionTicket", "").empty());

    ASSERT_TRUE(slow.Send(slowLogin.body));
    EXPECT_EQ(slow.ReadReply(3000).status, 200);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(idle[static_cast<size_t>(i)].ClosedByPeer(2000)) << "oldest " << i;
    for (size_t i = idle.size() - 4; i < idle.size(); ++i) {
      ASSERT_TRUE(idle[i].Send(Post("/v1/friends/list", "{}"))) << "newest " << i;
      EXPECT_NE(idle[i].ReadReply(3000).status, 0) << "newest " << i;
    }
    socket.Poll();
    EXPECT_FALSE(socket.closed);
    EXPECT_NE(server.LogText().find("closed idle connections to make room"), std::string::npos);
  }
}

// With every place taken by requests under way (none idle), a new connection is refused as before:
// making room never cuts a request, and each of them is answered once it arrives whole.
TEST(ServerIdleEvictionTest, AServerFullOfRequestsUnderWayRefusesANewConnection) {
  ServerProcess server = SmallServer({"--max-connections", "6", "--max-connections-per-address", "2"});
  ASSERT_TRUE(server.Start()) << server.LogText();
  std::vector<RawClient> busy;
  std::vector<SplitLogin> logins;
  for (int i = 0; i < 6; ++i) {
    logins.push_back(LoginAskingToContinue("device-busy-" + std::to_string(i)));
    busy.emplace_back(server.port(), "127.0.0." + std::to_string(2 + i / 2));
    ASSERT_TRUE(StartRequest(busy.back(), logins.back())) << i;
  }
  RawClient refused(server.port(), "127.0.0.200");
  refused.Send(Post("/v1/login/custom-id", R"({"titleId":"FOURINAROW","customId":"device-refused"})"));
  EXPECT_EQ(refused.ReadReply(2000).status, 0);
  for (size_t i = 0; i < busy.size(); ++i) {
    ASSERT_TRUE(busy[i].Send(logins[i].body)) << i;
    EXPECT_EQ(busy[i].ReadReply(3000).status, 200) << i;
  }
}

TEST_F(ServerTransportTest, APostWithoutABodyIsAnsweredAtOnceAsAnEmptyObject) {
  const std::string ticket = LoginTicket("device-no-body");
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"a route without fields", "POST /v1/friends/list HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + ticket + "\r\n\r\n",
       200},
      {"a route with required fields", "POST /v1/login/custom-id HTTP/1.1\r\nHost: x\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(server.port());
    auto start = Clock::now();
    ASSERT_TRUE(client.Send(c.request));
    JsonReply reply = client.ReadReply(3000);
    EXPECT_EQ(reply.status, c.status) << reply.text;
    EXPECT_LT(MillisSince(start), 1000);
    if (c.status == 200) {
      EXPECT_EQ(reply.body, json({{"friends", json::array()}}));
    }
    if (c.status == 400) {
      EXPECT_EQ(reply.ErrorCode(), codes::InvalidParams);
    }
  }
}

TEST_F(ServerTransportTest, ControlCharactersInThePathCannotForgeALogLine) {
  for (const char* target : {"/v1/x%0A[info]%20POST%20/v1/forged%20200", "/v1/y%0D%0A[info]%20POST%20/v1/forged%20200",
                             "/v1/z%1B[2J%5C"}) {
    SCOPED_TRACE(target);
    RawClient client(server.port());
    ASSERT_TRUE(client.Send(Post(target, "{}")));
    EXPECT_EQ(client.ReadReply(2000).status, 404);
  }
  ASSERT_EQ(server.Stop(), 0);
  std::string log = server.LogText();
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(testing::LogLineText(line).rfind("[info] POST /v1/forged", 0), 0u) << log;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(line.find('\r'), std::string::npos) << log;
  }
  EXPECT_NE(log.find("POST /v1/x\\x0A[info] POST /v1/forged 200 404 code=1000"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /v1/z\\x1B[2J\\x5C 404"), std::string::npos) << log;
}

TEST_F(ServerTransportTest, SigtermStopsWithinSecondsWhileClientsTrickle) {
  const std::string ticket = LoginTicket("device-stop");
  std::atomic<bool> done{false};
  std::vector<std::thread> tricklers;
  for (int i = 0; i < 3; ++i) {
    tricklers.emplace_back([&] {
      RawClient client(server.port());
      std::string request = Post("/v1/friends/list", "{}", ticket);
      for (size_t at = 0; at < request.size() && !done; ++at) {
        if (!client.Send(request.substr(at, 1), 500)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // An ordinary request still gets its answer while they trickle.
  EXPECT_EQ(TimedRead(ticket).first.status, 200);
  auto start = Clock::now();
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_LT(MillisSince(start), 3000);
  done = true;
  for (auto& trickler : tricklers) trickler.join();
}

// A request whose body is still arriving at SIGTERM is answered when the rest comes within the
// grace, and its write is kept; one that stalls is closed, and so is an idle connection, at once.
TEST_F(ServerTransportTest, SigtermFinishesARequestWhoseBodyArrivesWithinTheGrace) {
  const std::string ticket = LoginTicket("device-late-body");
  const std::string body = R"({"data":{"lastWords":"sent across the stop"},"visibility":"private"})";
  const std::string request = Post("/v1/player-data/update", body, ticket);
  const size_t half = request.size() - body.size() / 2;
  RawClient late(server.port(), "127.0.0.2");
  RawClient stalled(server.port(), "127.0.0.3");
  RawClient idle(server.port(), "127.0.0.4");
  ASSERT_TRUE(late.Send(request.substr(0, half)));
  ASSERT_TRUE(stalled.Send(request.substr(0, half)));
  ASSERT_TRUE(idle.Send(Post("/v1/friends/list", "{}", ticket)));
  ASSERT_EQ(idle.ReadReply(3000).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the halves are in

  auto start = Clock::now();
  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_TRUE(idle.ClosedByPeer(1000)) << "an idle connection is closed at once";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(late.Send(request.substr(half)));
  JsonReply answer = late.ReadReply(3000);
  EXPECT_EQ(answer.status, 200) << answer.text;
  EXPECT_TRUE(late.ClosedByPeer(1000)) << "no further request on a stopping server";
  EXPECT_TRUE(stalled.ClosedByPeer(3000)) << "a body that does not come is not waited for";
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_LT(MillisSince(start), 3000);

  // The write answered during the stop is on disk.
  ASSERT_TRUE(server.Start()) << server.LogText();
  JsonReply data = PostJson(server.port(), "/v1/player-data/get", json::object(), ticket);
  EXPECT_EQ(data.body["data"]["lastWords"]["value"], "sent across the stop") << data.text;
}

TEST_F(ServerTransportTest, ReadsAreAnsweredWhileAnotherProcessHoldsTheWriteLock) {
  const std::string ticket = LoginTicket("device-lock");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(server.dbPath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  // More waiting writes than the server has workers by default.
  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 40; ++i) {
    writers.emplace_back([&, i] {
      JsonReply reply = PostJson(server.port(), "/v1/player-data/update",
                                 {{"data", {{"k" + std::to_string(i), "v"}}}}, ticket);
      if (reply.status == 200) ++written;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto [reply, millis] = TimedRead(ticket);
    EXPECT_EQ(reply.status, 200) << reply.text;
    EXPECT_LT(millis, 1500) << "attempt " << attempt;
  }
  EXPECT_EQ(written.load(), 0) << "the lock held the writes";
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(written.load(), 40) << "the writes went through once the lock was gone";
}

// Runs the server on a database it may read but not write, and returns its exit status (-1 when it
// was still running after a few seconds) and what it wrote.
int RunOnReadOnlyDatabase(const std::string& dbPath, std::string* output) {
  std::string command = "timeout -s KILL 5 ";
  if (geteuid() == 0) command += "runuser -u nobody -- ";  // root writes any file: take the rights away
  command += ServerProcess::BinaryPath() + " --http 127.0.0.1:0 --db '" + dbPath + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) != 124 && WEXITSTATUS(status) != 137 ? WEXITSTATUS(status) : -1;
}

TEST(ServerStartTest, ADatabaseThatTakesNoWritesIsRefusedAtStart) {
  testing::TempDir dir;
  const std::string dbPath = dir.File("server.db");
  {
    ServerProcess first({.dbPath = dbPath, .extraArgs = {}});
    ASSERT_TRUE(first.Start());
    ASSERT_EQ(PostJson(first.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "ro"}}).status, 200);
    ASSERT_EQ(first.Stop(), 0);
  }
  // Readable by everyone, writable by nobody but its owner; the folder open so that SQLite may add
  // its side files.
  chmod(dir.path().c_str(), 0777);
  chmod(dbPath.c_str(), 0444);
  std::string output;
  int status = RunOnReadOnlyDatabase(dbPath, &output);
  EXPECT_NE(status, 0) << output;
  EXPECT_NE(status, -1) << "the server ran on a read-only database: " << output;
  EXPECT_NE(output.find("cannot write the database"), std::string::npos) << output;
  EXPECT_EQ(output.find("listening on"), std::string::npos) << output;
}

}  // namespace
}  // namespace fourinarow
