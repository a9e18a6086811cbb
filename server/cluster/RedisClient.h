// A small Redis client for the server nodes that share players (hiredis underneath). Commands are
// queued from any thread and never block the caller: one worker thread per client sends what has
// queued up as one pipeline and hands each reply to its callback on that thread. A subscriber thread
// holds a second connection for publish/subscribe. Both connections come back by themselves after
// Redis restarts or the network drops them (commands queued meanwhile wait, up to a bound). Every
// connection, the first and each one after, authenticates (AUTH, as an ACL user when one is named)
// and selects the database before any command.
//
//   RedisClient redis({.address = *ParseRedisUrl("redis://alice:secret@10.0.0.5:6379/2")});
//   redis.Start();
//   redis.Send({"SET", "node:1", "up", "EX", "10"});
//   redis.Send({"GET", "node:1"}, [](const RedisReply& reply) { ... });   // on the worker thread
//   redis.Subscribe({"chat"}, [](const std::string& channel, const std::string& message) { ... });
//   Result<RedisReply> reply = redis.Call({"PING"}, 1000);                 // waits: set-up and tests only
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Status.h"
#include "server/metrics/Metrics.h"

namespace fourinarow::server::cluster {

struct RedisAddress {
  std::string host = "127.0.0.1";
  int port = 6379;
  int database = 0;
  std::string user{};  // an ACL user; empty: the default user
  std::string password{};  // empty: no AUTH
};

// redis://[[USER]:PASSWORD@]HOST[:PORT][/DB], also redis://PASSWORD@HOST (no user); USER and PASSWORD
// may hold %XX escapes (a password with '@', ':' or '/'). An error names what is wrong and never
// holds the password.
Result<RedisAddress> ParseRedisUrl(const std::string& url);
// The address as a URL for logs and messages, the password shown as ***:
// redis://alice:***@10.0.0.5:6379/2.
std::string RedactedRedisUrl(const RedisAddress& address);

struct RedisReply {
  enum class Kind : uint8_t { Nil, Integer, Text, Array, Error };
  Kind kind = Kind::Nil;
  int64_t integer = 0;
  std::string text;  // Text (also status replies such as OK), Error (the message, also a lost connection)
  std::vector<RedisReply> elements;  // Array

  bool ok() const { return kind != Kind::Error; }
};

struct RedisOptions {
  RedisAddress address;
  int timeoutMs = 2000;  // connecting, and waiting for a pipeline's replies
  size_t maxQueued = 100000;  // commands waiting beyond this fail at once (Redis unreachable for long)
  // Where each command's time to its reply goes, and where its failures (an error reply, a lost
  // connection, a failed attempt to connect) are counted; null: nowhere. NOTE: must outlive the client.
  metrics::Histogram* commandTimes = nullptr;
  metrics::Counter* errors = nullptr;
};

using RedisCallback = std::function<void(const RedisReply&)>;
using RedisMessageHandler = std::function<void(const std::string& channel, const std::string& message)>;

class RedisClient {
 public:
  explicit RedisClient(RedisOptions options);
  ~RedisClient();  // stops
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // Connects once, authenticates, selects the database and pings, and waits for it: what is wrong with
  // the address or the password (for a node's start-up), without starting anything.
  static Status Check(const RedisOptions& options);

  void Start();
  // Joins the threads; commands still queued get an error reply. Idempotent.
  void Stop();

  // Queues a command (its arguments, binary-safe). The callback, when given, runs on the worker
  // thread with the reply, or with an Error reply when the command could not be sent or answered.
  // NOTE: a command whose connection drops after it was written may or may not have run.
  void Send(std::vector<std::string> args, RedisCallback done = {});
  // Sends a command and waits up to timeoutMs for its reply. Not for the service threads.
  Result<RedisReply> Call(std::vector<std::string> args, int timeoutMs);

  // Subscribes the subscriber connection to channels (again after every reconnection). The handler
  // runs on the subscriber thread. Call before Start.
  void Subscribe(std::vector<std::string> channels, RedisMessageHandler handler);

  // Whether the command connection is up now.
  bool connected() const { return _connected.load(); }
  // Times the command connection was made (the first one included).
  uint64_t connections() const { return _connections.load(); }

 private:
  struct Command {
    std::vector<std::string> args;
    RedisCallback done;
  };
  void CommandLoop();
  void SubscriberLoop();

  RedisOptions _options;
  std::mutex _mutex;
  std::condition_variable _ready;  // the worker's: commands queued, or the stop
  std::condition_variable _subscriberWake;  // the subscriber's retry wait: the stop
  std::deque<Command> _queue;
  bool _stop = false;
  std::atomic<bool> _stopping{false};
  std::atomic<bool> _connected{false};
  std::atomic<uint64_t> _connections{0};
  std::vector<std::string> _channels;
  RedisMessageHandler _handler;
  std::thread _worker;
  std::thread _subscriber;
};

}  // namespace fourinarow::server::cluster
