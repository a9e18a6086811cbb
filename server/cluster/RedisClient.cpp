// RedisClient: the command worker (queue, pipeline, reconnect) and the subscriber connection.
#include "server/cluster/RedisClient.h"

#include <hiredis/hiredis.h>
#include <poll.h>

#include <chrono>
#include <future>
#include <optional>

#include "cli/CommandLine.h"
#include "platform/Log.h"

namespace fourinarow::server::cluster {
namespace {

// Caps one batch; commands beyond it stay queued for the next round.
constexpr size_t MAX_PIPELINE = 1024;
// The wait doubles after each failure up to the maximum: 100, 200, 400, 800, 1600, then 2000 ms. A
// successful connection resets it.
constexpr int MIN_RETRY_MS = 100;
constexpr int MAX_RETRY_MS = 2000;

// 2500 ms becomes 2 s and 500000 us.
timeval ToTimeval(int ms) { return timeval{ms / 1000, static_cast<suseconds_t>((ms % 1000) * 1000)}; }

RedisReply ErrorReply(std::string message) {
  RedisReply reply;
  reply.kind = RedisReply::Kind::Error;
  reply.text = std::move(message);
  return reply;
}

// Makes a deep copy, arrays recursively, because the caller frees the hiredis reply right
// afterwards. Text is copied by length, so embedded zero bytes survive. A nil reply falls to the
// default case and keeps Kind::Nil, which is how a missing key shows up in an MGET array.
RedisReply Convert(const redisReply* raw) {
  RedisReply reply;
  switch (raw->type) {
    case REDIS_REPLY_INTEGER:
      reply.kind = RedisReply::Kind::Integer;
      reply.integer = raw->integer;
      break;
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
      reply.kind = RedisReply::Kind::Text;
      reply.text.assign(raw->str, raw->len);
      break;
    case REDIS_REPLY_ERROR:
      reply.kind = RedisReply::Kind::Error;
      reply.text.assign(raw->str, raw->len);
      break;
    case REDIS_REPLY_ARRAY:
      reply.kind = RedisReply::Kind::Array;
      for (size_t i = 0; i < raw->elements; ++i) reply.elements.push_back(Convert(raw->element[i]));
      break;
    default:
      break;
  }
  return reply;
}

struct ContextDeleter {
  void operator()(redisContext* context) const { redisFree(context); }
};
using Context = std::unique_ptr<redisContext, ContextDeleter>;

// Only formats the command into the context's output buffer; nothing is sent yet. hiredis copies
// the bytes, so the pointers into args need to live only for this call.
bool Append(redisContext* context, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  for (const std::string& arg : args) {
    argv.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  return redisAppendCommandArgv(context, static_cast<int>(args.size()), argv.data(), lengths.data()) == REDIS_OK;
}

std::string Where(const RedisAddress& address) { return address.host + ":" + std::to_string(address.port); }

// Sends one command and waits for its reply: empty, or the error (Redis's own message, or the
// connection's).
std::string RunCommand(redisContext* context, const std::vector<std::string>& args) {
  if (!Append(context, args)) return "write failed";
  void* raw = nullptr;
  if (redisGetReply(context, &raw) != REDIS_OK || !raw) return context->errstr[0] ? context->errstr : "no answer";
  auto* reply = static_cast<redisReply*>(raw);
  std::string error = reply->type == REDIS_REPLY_ERROR ? std::string(reply->str, reply->len) : std::string();
  freeReplyObject(raw);
  return error;
}

// Connects, authenticates and selects the database; null and the reason in `error` when it fails.
// NOTE: the reason never holds the password (Redis's answers to AUTH do not repeat it).
Context Connect(const RedisOptions& options, std::string& error) {
  Context context(redisConnectWithTimeout(options.address.host.c_str(), options.address.port, ToTimeval(options.timeoutMs)));
  if (!context || context->err) {
    error = context ? context->errstr : "out of memory";
    return nullptr;
  }
  redisSetTimeout(context.get(), ToTimeval(options.timeoutMs));
  if (!options.address.password.empty()) {
    std::vector<std::string> auth = {"AUTH"};
    if (!options.address.user.empty()) auth.push_back(options.address.user);
    auth.push_back(options.address.password);
    if (std::string refused = RunCommand(context.get(), auth); !refused.empty()) {
      error = "the password" +
              (options.address.user.empty() ? std::string() : " of user " + options.address.user) +
              " was refused: " + refused;
      return nullptr;
    }
  }
  if (options.address.database != 0) {
    std::string select = std::to_string(options.address.database);
    if (std::string refused = RunCommand(context.get(), {"SELECT", select}); !refused.empty()) {
      error = "SELECT " + select + " failed: " + refused;
      return nullptr;
    }
  }
  return context;
}

// %XX escapes of a URL's user or password; nullopt for a bad escape.
std::optional<std::string> DecodeUrlPart(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(i + 1, 2)) {
      value *= 16;
      if (c >= '0' && c <= '9') value += static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value += static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value += static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    out.push_back(static_cast<char>(value));
    i += 2;
  }
  return out;
}

}  // namespace

Result<RedisAddress> ParseRedisUrl(const std::string& url) {
  constexpr std::string_view SCHEME = "redis://";
  if (url.rfind(SCHEME, 0) != 0) {
    return Status(StatusCode::InvalidArgument, "a Redis address is redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]");
  }
  std::string rest = url.substr(SCHEME.size());
  RedisAddress address;
  // The user and password come first: the last '@' ends them (a host holds none), so a password may
  // hold '/' and ':' unescaped.
  if (size_t at = rest.rfind('@'); at != std::string::npos) {
    std::string_view credentials = std::string_view(rest).substr(0, at);
    size_t colon = credentials.find(':');
    std::optional<std::string> user =
        DecodeUrlPart(colon == std::string_view::npos ? std::string_view() : credentials.substr(0, colon));
    std::optional<std::string> password =
        DecodeUrlPart(colon == std::string_view::npos ? credentials : credentials.substr(colon + 1));
    if (!user || !password) return Status(StatusCode::InvalidArgument, "the Redis user or password holds a bad %XX escape");
    if (password->empty()) return Status(StatusCode::InvalidArgument, "the Redis address names an empty password");
    address.user = std::move(*user);
    address.password = std::move(*password);
    rest.erase(0, at + 1);
  }
  if (size_t slash = rest.find('/'); slash != std::string::npos) {
    std::string db = rest.substr(slash + 1);
    rest.resize(slash);
    if (!db.empty()) {
      std::optional<int> number = cli::ParseNumber<int>(db);
      if (!number || *number < 0 || *number > 15) return Status(StatusCode::InvalidArgument, "the Redis database is 0..15");
      address.database = *number;
    }
  }
  if (size_t colon = rest.rfind(':'); colon != std::string::npos) {
    std::optional<int> port = cli::ParseNumber<int>(std::string_view(rest).substr(colon + 1));
    if (!port || *port < 1 || *port > 65535) return Status(StatusCode::InvalidArgument, "the Redis port is 1..65535");
    address.port = *port;
    rest.resize(colon);
  }
  if (rest.empty()) return Status(StatusCode::InvalidArgument, "the Redis address names no host");
  address.host = rest;
  return address;
}

std::string RedactedRedisUrl(const RedisAddress& address) {
  std::string url = "redis://";
  if (!address.password.empty()) url += address.user + ":***@";
  url += Where(address);
  if (address.database != 0) url += "/" + std::to_string(address.database);
  return url;
}

Status RedisClient::Check(const RedisOptions& options) {
  std::string error;
  Context context = Connect(options, error);
  if (!context) {
    bool refused = error.rfind("the password", 0) == 0 || error.rfind("SELECT", 0) == 0;
    return Status(StatusCode::Unavailable, "Redis at " + Where(options.address) + (refused ? ": " : " does not answer: ") + error);
  }
  if (std::string failed = RunCommand(context.get(), {"PING"}); !failed.empty()) {
    if (failed.rfind("NOAUTH", 0) == 0) {
      return Status(StatusCode::Unavailable, "Redis at " + Where(options.address) + " asks for a password (" + failed +
                                                 "): give it as redis://[USER:]PASSWORD@HOST[:PORT][/DB]");
    }
    return Status(StatusCode::Unavailable, "Redis at " + Where(options.address) + " does not answer: " + failed);
  }
  return Status();
}

RedisClient::RedisClient(RedisOptions options) : _options(std::move(options)) {}

RedisClient::~RedisClient() { Stop(); }

void RedisClient::Start() {
  _worker = std::thread([this] { CommandLoop(); });
  // The subscriber reads _channels and _handler without a lock, so both must be final by now.
  if (!_channels.empty()) _subscriber = std::thread([this] { SubscriberLoop(); });
}

void RedisClient::Stop() {
  {
    std::lock_guard lock(_mutex);
    if (_stop) return;
    _stop = true;
  }
  // Mirrors _stop for SubscriberLoop, which checks it between reads without taking the mutex.
  _stopping = true;
  _ready.notify_all();
  _subscriberWake.notify_all();
  if (_worker.joinable()) _worker.join();
  if (_subscriber.joinable()) _subscriber.join();
  // Taken after the worker is joined, so no other thread is popping commands. Their callbacks run
  // on the thread that called Stop, outside the lock, so a callback may call Send again and get an
  // error at once.
  std::deque<Command> left;
  {
    std::lock_guard lock(_mutex);
    left.swap(_queue);
  }
  for (Command& command : left) {
    if (command.done) command.done(ErrorReply("redis: client stopped"));
  }
}

void RedisClient::Send(std::vector<std::string> args, RedisCallback done) {
  {
    std::lock_guard lock(_mutex);
    // Both arguments are moved only once the command is accepted; on refusal `done` is still whole
    // for the error below.
    if (!_stop && _queue.size() < _options.maxQueued) {
      _queue.push_back({std::move(args), std::move(done)});
      _ready.notify_one();
      return;
    }
  }
  // Also reached after Stop. A refused command's callback runs here, on the caller's thread,
  // before Send returns.
  if (done) done(ErrorReply("redis: too many commands waiting"));
}

Result<RedisReply> RedisClient::Call(std::vector<std::string> args, int timeoutMs) {
  // Shared with the callback, because a reply may arrive after Call has timed out and returned;
  // the promise must still exist then.
  auto promise = std::make_shared<std::promise<RedisReply>>();
  std::future<RedisReply> future = promise->get_future();
  Send(std::move(args), [promise](const RedisReply& reply) { promise->set_value(reply); });
  // Giving up does not withdraw the command, which may still run later. Calling this from a reply
  // callback would block the very worker that has to deliver the answer.
  if (future.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
    return Status(StatusCode::Unavailable, "redis: no answer within " + std::to_string(timeoutMs) + " ms");
  }
  return future.get();
}

void RedisClient::Subscribe(std::vector<std::string> channels, RedisMessageHandler handler) {
  _channels = std::move(channels);
  _handler = std::move(handler);
}

void RedisClient::CommandLoop() {
  Context context;
  int retryMs = MIN_RETRY_MS;
  std::vector<Command> batch;
  while (true) {
    {
      std::unique_lock lock(_mutex);
      _ready.wait(lock, [this] { return _stop || !_queue.empty(); });
      if (_stop) break;
    }
    if (!context) {
      std::string error;
      context = Connect(_options, error);
      if (!context) {
        if (_options.errors) _options.errors->Add();
        if (_connected.exchange(false) || retryMs == MIN_RETRY_MS) {
          Log::Warning("redis: cannot connect to " + Where(_options.address) + ": " + error);
        }
        std::unique_lock lock(_mutex);
        _ready.wait_for(lock, std::chrono::milliseconds(retryMs), [this] { return _stop; });
        retryMs = std::min(retryMs * 2, MAX_RETRY_MS);
        continue;
      }
      if (_connections.fetch_add(1) > 0) Log::Info("redis: connected again to " + Where(_options.address));
      _connected = true;
      retryMs = MIN_RETRY_MS;
    }
    {
      std::lock_guard lock(_mutex);
      while (!_queue.empty() && batch.size() < MAX_PIPELINE) {
        batch.push_back(std::move(_queue.front()));
        _queue.pop_front();
      }
    }
    // The whole batch goes out as one pipeline; then the replies come back in order.
    bool broken = false;
    const auto sentAt = std::chrono::steady_clock::now();
    for (const Command& command : batch) {
      if (!Append(context.get(), command.args)) broken = true;
    }
    size_t answered = 0;
    for (; !broken && answered < batch.size(); ++answered) {
      void* raw = nullptr;
      if (redisGetReply(context.get(), &raw) != REDIS_OK || !raw) {
        broken = true;
        break;
      }
      RedisReply reply = Convert(static_cast<redisReply*>(raw));
      freeReplyObject(raw);
      if (_options.commandTimes) _options.commandTimes->Observe(std::chrono::steady_clock::now() - sentAt);
      if (!reply.ok() && _options.errors) _options.errors->Add();
      if (batch[answered].done) batch[answered].done(reply);
    }
    if (broken) {
      std::string why = std::string("redis: connection lost: ") + (context->errstr[0] ? context->errstr : "write failed");
      Log::Warning(why);
      if (_options.errors) _options.errors->Add(batch.size() - answered);
      for (size_t i = answered; i < batch.size(); ++i) {
        if (batch[i].done) batch[i].done(ErrorReply(why));
      }
      context.reset();
      _connected = false;
    }
    batch.clear();
  }
}

void RedisClient::SubscriberLoop() {
  int retryMs = MIN_RETRY_MS;
  while (!_stopping.load()) {
    std::string error;
    Context context = Connect(_options, error);
    if (context) {
      std::vector<std::string> args = {"SUBSCRIBE"};
      // Sent on each new connection, because Redis drops subscriptions together with the
      // connection. Messages published in between are not kept for it.
      args.insert(args.end(), _channels.begin(), _channels.end());
      if (!Append(context.get(), args)) context.reset();
    }
    if (!context) {
      std::unique_lock lock(_mutex);
      _subscriberWake.wait_for(lock, std::chrono::milliseconds(retryMs), [this] { return _stop; });
      retryMs = std::min(retryMs * 2, MAX_RETRY_MS);
      continue;
    }
    retryMs = MIN_RETRY_MS;
    // Flush the SUBSCRIBE, then read messages as they come, waking every 100 ms to see a stop.
    int done = 0;
    // One write may take only part of the buffer; `done` becomes nonzero once it is empty.
    while (done == 0) {
      if (redisBufferWrite(context.get(), &done) != REDIS_OK) break;
    }
    bool alive = done != 0;
    while (alive && !_stopping.load()) {
      void* raw = nullptr;
      // Takes replies already buffered before polling. One read can bring several messages, and
      // polling first would leave the rest waiting for new traffic.
      if (redisGetReplyFromReader(context.get(), &raw) != REDIS_OK) break;
      if (raw) {
        auto* reply = static_cast<redisReply*>(raw);
        // The confirmation of a SUBSCRIBE is also an array of three, but its first element is
        // "subscribe", so it is skipped here.
        if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 && reply->element[0]->type == REDIS_REPLY_STRING &&
            std::string_view(reply->element[0]->str, reply->element[0]->len) == "message") {
          _handler(std::string(reply->element[1]->str, reply->element[1]->len),
                   std::string(reply->element[2]->str, reply->element[2]->len));
        }
        freeReplyObject(raw);
        continue;
      }
      pollfd fd{context->fd, POLLIN, 0};
      // Silence is normal on this connection, so a timeout (0) just loops to check _stopping
      // again, as does an interrupted poll.
      int ready = poll(&fd, 1, 100);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && redisBufferRead(context.get()) != REDIS_OK) break;
    }
    if (!_stopping.load()) Log::Warning("redis: subscriber connection lost; connecting again");
  }
}

}  // namespace fourinarow::server::cluster
