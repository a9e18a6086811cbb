// ClusterNode: the heartbeat thread and the relay channels.
#include "server/cluster/ClusterNode.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/Log.h"

namespace fourinarow::server::cluster {
namespace {
using nlohmann::json;

constexpr int CLAIM_POLL_MS = 100;

// KEYS[1] the heartbeat key, ARGV the value and the TTL. Sets the key when it is absent and returns
// OK; else returns the value there and its PTTL.
constexpr const char* CLAIM = R"lua(
if redis.call('SET', KEYS[1], ARGV[1], 'NX', 'PX', ARGV[2]) then return 'OK' end
return {redis.call('GET', KEYS[1]) or '', redis.call('PTTL', KEYS[1])}
)lua";

// The heartbeat: sets KEYS[1] to ARGV[1] for ARGV[2] ms unless another value is there (a node that
// took the id while Redis had lost this one's key, e.g. after a restart); returns that value then.
constexpr const char* BEAT = R"lua(
local there = redis.call('GET', KEYS[1])
if there and there ~= ARGV[1] then return there end
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])
return false
)lua";

// Deletes KEYS[1] only while it holds ARGV[1]: a node never removes another one's heartbeat.
constexpr const char* RELEASE = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0
)lua";

std::string InstanceToken() {
  std::random_device device;
  char token[17];
  std::snprintf(token, sizeof(token), "%08x%08x", device(), device());
  return token;
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "?";
  return name;
}

// "pid 1234 on host web1, realtime 10.0.0.7:7351" from a heartbeat value.
std::string DescribeHolder(const std::string& value) {
  json beat = json::parse(value, nullptr, false);
  if (!beat.is_object()) return "an unknown process";
  std::string text = "pid " + std::to_string(beat.value("pid", 0)) + " on host " + beat.value("host", std::string("?"));
  if (std::string realtime = beat.value("realtime", std::string()); !realtime.empty()) text += ", realtime " + realtime;
  return text;
}
}  // namespace

ClusterNode::ClusterNode(ClusterNodeOptions options) : _options(std::move(options)), _redis(_options.redis) {}

ClusterNode::~ClusterNode() { Stop(); }

// Keyed by full channel name, so a received message finds its handler directly. A second Listen
// for the same kind replaces the first.
void ClusterNode::Listen(const std::string& kind, Handler handler) { _handlers[RelayChannel(kind)] = std::move(handler); }

Status ClusterNode::Start() {
  if (Status usable = RedisClient::Check(_options.redis); !usable.ok()) {
    _stop = true;
    return usable;
  }
  _beatValue = json{{"node", _options.nodeId},
                    {"realtime", _options.realtimeAddress},
                    {"chat", _options.chatAddress},
                    {"instance", InstanceToken()},
                    {"pid", static_cast<int64_t>(getpid())},
                    {"host", HostName()}}
                   .dump();
  if (!_handlers.empty()) {
    std::vector<std::string> channels;
    for (const auto& [channel, handler] : _handlers) channels.push_back(channel);
    _redis.Subscribe(std::move(channels), [this](const std::string& channel, const std::string& message) {
      auto it = _handlers.find(channel);
      if (it != _handlers.end()) it->second(message);
    });
  }
  _redis.Start();
  _started = true;
  Result<RedisReply> pong = _redis.Call({"PING"}, _options.redis.timeoutMs + 500);
  if (!pong.ok() || !pong->ok()) {
    std::string why = pong.ok() ? pong->text : pong.status().message();
    Stop();
    return Status(StatusCode::Unavailable, "Redis at " + _options.redis.address.host + ":" +
                                               std::to_string(_options.redis.address.port) + " does not answer: " + why);
  }
  if (Status claimed = ClaimNodeId(); !claimed.ok()) {
    Stop();
    return claimed;
  }
  _heartbeat = std::thread([this] { HeartbeatLoop(); });
  Log::Info("node " + std::to_string(_options.nodeId) + " joined the cluster on Redis " +
            RedactedRedisUrl(_options.redis.address));
  return Status();
}

Status ClusterNode::ClaimNodeId() {
  const std::string key = NodeKey(_options.nodeId);
  const std::string id = std::to_string(_options.nodeId);
  const int boundMs = _options.nodeTtlMs + _options.heartbeatMs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  int64_t lastTtl = -1;
  bool waiting = false;
  while (true) {
    Result<RedisReply> reply =
        _redis.Call({"EVAL", CLAIM, "1", key, _beatValue, std::to_string(_options.nodeTtlMs)}, _options.redis.timeoutMs + 500);
    if (!reply.ok() || !reply->ok()) {
      return Status(StatusCode::Unavailable, "Redis does not answer: " + (reply.ok() ? reply->text : reply.status().message()));
    }
    if (reply->kind == RedisReply::Kind::Text) return Status();
    if (reply->kind != RedisReply::Kind::Array || reply->elements.size() != 2) {
      return Status(StatusCode::Unavailable, "Redis answered the claim of node id " + id + " oddly");
    }
    const std::string holder = DescribeHolder(reply->elements[0].text);
    const int64_t ttl = reply->elements[1].integer;
    // A running node renews its key every heartbeat, so its TTL goes up again; a dead one's only
    // goes down.
    if (lastTtl >= 0 && ttl > lastTtl) {
      return Status(StatusCode::AlreadyExists, "node id " + id + " is in use by a running node (" + holder +
                                                   ": it renews " + key + " in Redis); give each node its own --node-id");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status(StatusCode::AlreadyExists, "node id " + id + " is in use: " + key + " in Redis (" + holder +
                                                   ") has not run out in " + std::to_string(boundMs) +
                                                   " ms; give each node its own --node-id");
    }
    if (!waiting) {
      waiting = true;
      Log::Warning("node id " + id + " still has a heartbeat in Redis (" + holder + "), left by an earlier run that " +
                   "died or by another node; waiting up to " + std::to_string(boundMs) + " ms for it to run out");
    }
    lastTtl = ttl;
    std::this_thread::sleep_for(std::chrono::milliseconds(CLAIM_POLL_MS));
  }
}

void ClusterNode::Stop() {
  {
    std::lock_guard lock(_mutex);
    if (_stop || !_started) {
      _stop = true;
      return;
    }
    _stop = true;
  }
  _wake.notify_all();
  if (_heartbeat.joinable()) {
    _heartbeat.join();
    (void)_redis.Call({"EVAL", RELEASE, "1", NodeKey(_options.nodeId), _beatValue}, _options.redis.timeoutMs);
  }
  _redis.Stop();
}

void ClusterNode::Publish(const std::string& kind, std::string payload) {
  _redis.Send({"PUBLISH", RelayChannel(kind), std::move(payload)});
}

void ClusterNode::Beat() {
  _redis.Send({"EVAL", BEAT, "1", NodeKey(_options.nodeId), _beatValue, std::to_string(_options.nodeTtlMs)},
              [this](const RedisReply& reply) {
                if (!reply.ok()) {
                  Log::Warning("cluster: heartbeat not written: " + reply.text);
                  return;
                }
                bool displaced = reply.kind == RedisReply::Kind::Text;
                // Said once when it starts and once when it ends, not every second.
                if (displaced && !_displaced.exchange(true)) {
                  Log::Error("cluster: node id " + std::to_string(_options.nodeId) + " is held by another node (" +
                             DescribeHolder(reply.text) + ") that took it while Redis had lost this node's " +
                             "heartbeat; this node does not renew it: stop one of them");
                } else if (!displaced && _displaced.exchange(false)) {
                  Log::Info("cluster: node id " + std::to_string(_options.nodeId) + " is this node's again");
                }
              });
}

void ClusterNode::HeartbeatLoop() {
  std::unique_lock lock(_mutex);
  while (!_stop) {
    _wake.wait_for(lock, std::chrono::milliseconds(_options.heartbeatMs), [this] { return _stop; });
    if (_stop) break;
    // Released while beating and running hooks, so that Stop can set _stop without waiting for
    // them.
    lock.unlock();
    Beat();
    for (const auto& hook : _hooks) hook();
    lock.lock();
  }
}

}  // namespace fourinarow::server::cluster
