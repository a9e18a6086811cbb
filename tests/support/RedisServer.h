// A throwaway redis-server for tests: started on a free loopback port without persistence, in a
// temporary folder, and killed when the object (or the test process) ends. Each test that needs one
// starts its own (about 10 ms), so tests running side by side never share keys.
//
//   std::unique_ptr<RedisServer> redis = RedisServer::Start();
//   if (!redis) GTEST_SKIP() << RedisServer::UnavailableReason();
//   ... "--redis", redis->Url() ...
//   redis->Kill(); redis->Restart();     // Redis going away and coming back on the same port
//   RedisServer::Start({.password = "s3cret"});   // requirepass: redis->Url() carries the password
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace fourinarow::testing {

struct RedisServerOptions {
  std::string password{};  // requirepass (the default user's password); empty: none
};

class RedisServer {
 public:
  // The redis-server program ($FOURINAROW_REDIS_SERVER, else on $PATH, else /usr/bin); empty when none.
  static std::string BinaryPath();
  // Why Start() returned null, for a skip message.
  static std::string UnavailableReason();
  // Null when redis-server is not installed or does not start.
  static std::unique_ptr<RedisServer> Start(RedisServerOptions options = {});
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  int port() const { return _port; }
  // With the password, when there is one: redis://PASSWORD@127.0.0.1:PORT.
  std::string Url() const {
    return "redis://" + (_options.password.empty() ? std::string() : _options.password + "@") + "127.0.0.1:" +
           std::to_string(_port);
  }
  // SIGKILL and wait.
  void Kill();
  // Starts it again on the same port (empty: nothing is persisted); false when it does not come up.
  bool Restart();
  // Runs one command through redis-cli (as the default user, with the password when there is one) and
  // returns its output without the last newline (e.g. Cli("GET k"), Cli("KEYS *"), Cli("--scan")).
  std::string Cli(const std::string& command) const;

 private:
  RedisServer() = default;
  bool Launch();

  RedisServerOptions _options;
  int _port = 0;
  pid_t _pid = -1;
  std::string _dir;
};

}  // namespace fourinarow::testing
