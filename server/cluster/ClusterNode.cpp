// ClusterNode: the heartbeat thread and the relay channels.
#include "server/cluster/ClusterNode.h"

#include <nlohmann/json.hpp>

#include "platform/Log.h"

namespace fourinarow::server::cluster {

// Beat writes this key, Stop deletes it and RedisPresence tests it with EXISTS to see whether a
// node lives. Node 2 gives fourinarow:node:2.
std::string NodeKey(int nodeId) { return "fourinarow:node:" + std::to_string(nodeId); }

std::string RelayChannel(const std::string& kind) { return "fourinarow:relay:" + kind; }

ClusterNode::ClusterNode(ClusterNodeOptions options) : _options(std::move(options)), _redis(_options.redis) {}

ClusterNode::~ClusterNode() { Stop(); }

// Keyed by full channel name, so a received message finds its handler directly. A second Listen
// for the same kind replaces the first.
void ClusterNode::Listen(const std::string& kind, Handler handler) { _handlers[RelayChannel(kind)] = std::move(handler); }

Status ClusterNode::Start() {
  if (!_handlers.empty()) {
    std::vector<std::string> channels;
    for (const auto& [channel, handler] : _handlers) channels.push_back(channel);
    // Must come before _redis.Start, which starts the subscriber thread only when channels are
    // already set.
    _redis.Subscribe(std::move(channels), [this](const std::string& channel, const std::string& message) {
      auto it = _handlers.find(channel);
      if (it != _handlers.end()) it->second(message);
    });
  }
  _redis.Start();
  // Set before the PING, so that the Stop call on failure gets past its guard and joins the Redis
  // threads.
  _started = true;
  Result<RedisReply> pong = _redis.Call({"PING"}, _options.redis.timeoutMs + 500);
  if (!pong.ok() || !pong->ok()) {
    std::string why = pong.ok() ? pong->text : pong.status().message();
    Stop();
    return Status(StatusCode::Unavailable, "Redis at " + _options.redis.address.host + ":" +
                                               std::to_string(_options.redis.address.port) + " does not answer: " + why);
  }
  // HeartbeatLoop waits before its first beat, so without this call the key would be missing for
  // one whole interval.
  Beat();
  _heartbeat = std::thread([this] { HeartbeatLoop(); });
  Log::Info("node " + std::to_string(_options.nodeId) + " joined the cluster on Redis " +
            _options.redis.address.host + ":" + std::to_string(_options.redis.address.port));
  return Status();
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
    // Joined before the DEL, since a beat still running could write the key again after it. The
    // DEL waits for its reply because _redis.Stop fails whatever is still queued.
    _heartbeat.join();
    (void)_redis.Call({"DEL", NodeKey(_options.nodeId)}, _options.redis.timeoutMs);
  }
  _redis.Stop();
}

void ClusterNode::Publish(const std::string& kind, std::string payload) {
  _redis.Send({"PUBLISH", RelayChannel(kind), std::move(payload)});
}

void ClusterNode::Beat() {
  nlohmann::json value = {{"node", _options.nodeId},
                          {"realtime", _options.realtimeAddress},
                          {"chat", _options.chatAddress}};
  // Value and expiry go in one SET, so the key never exists without a TTL. With the defaults, 5000
  // ms against a beat each 1000 ms, a few late beats do not expire it.
  _redis.Send({"SET", NodeKey(_options.nodeId), value.dump(), "PX", std::to_string(_options.nodeTtlMs)},
              [](const RedisReply& reply) {
                if (!reply.ok()) Log::Warning("cluster: heartbeat not written: " + reply.text);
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
