// RedisPresence: entries, lookups and the "presence" relay.
#include "server/cluster/RedisPresence.h"

#include <nlohmann/json.hpp>

#include "platform/Log.h"

namespace fourinarow::server::cluster {
namespace {
using nlohmann::json;
// Listen and Publish must use the same kind, or statuses reach no handler.
constexpr const char* KIND = "presence";
}  // namespace

RedisPresence::RedisPresence(ClusterNode& node, chat::ChatServer& chat, int ttlMs)
    : _node(node), _ttlMs(ttlMs), _chat(chat) {
  // Both registrations have to happen before the node starts, so this object is built first. The
  // lambdas keep `this` and the chat server by reference, so both must outlive the node's threads.
  _node.OnHeartbeat([this] {
    Renew();
    CheckRemoteNodes();
  });
  _node.Listen(KIND, [this, &chat, self = node.nodeId()](const std::string& payload) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next test.
    json value = json::parse(payload, nullptr, false);
    if (!value.is_object()) {
      Log::Warning("cluster: a relayed status that does not parse was dropped");
      return;
    }
    const int from = value.value("node", 0);
    if (from == self) return;  // this node told its own followers already
    try {
      chat::SharedStatus status{value.at("app").get<std::string>(), value.at("version").get<std::string>(),
                                value.at("player").get<std::string>(), value.at("status").get<uint32_t>(),
                                value.at("hasMessage").get<bool>(), value.at("message").get<std::string>()};
      {
        std::lock_guard lock(_mutex);
        RemotePlayer who{status.appId, status.version, status.playerId};
        // Removed from every node's set first, so a player who moved from node 1 to node 2 is held
        // under 2 alone, and the loss of node 1 does not show them offline. Status 0 means offline
        // and adds nothing back.
        for (auto& [node, players] : _remoteOnline) players.erase(who);
        if (status.status != 0) _remoteOnline[from].insert(who);
      }
      chat.DeliverRelayedStatus(std::move(status));
    } catch (const json::exception&) {
      Log::Warning("cluster: a relayed status of the wrong shape was dropped");
    }
  });
}

void RedisPresence::Announce(const chat::SharedStatus& status) {
  std::string key = PresenceKey(status.appId, status.version, status.playerId);
  json entry = {{"node", _node.nodeId()}, {"status", status.status}, {"hasMessage", status.hasMessage},
                {"message", status.hasMessage ? status.message : std::string()}};
  RedisClient& redis = _node.redis();
  if (status.status == 0) {
    {
      std::lock_guard lock(_mutex);
      _entries.erase(key);
    }
    redis.Send({"DEL", key});
  } else {
    std::string value = entry.dump();
    {
      std::lock_guard lock(_mutex);
      _entries[key] = value;
    }
    redis.Send({"SET", key, value, "PX", std::to_string(_ttlMs)});
  }
  json relayed = entry;
  relayed["app"] = status.appId;
  relayed["version"] = status.version;
  relayed["player"] = status.playerId;
  _node.Publish(KIND, relayed.dump());
}

void RedisPresence::Lookup(const std::string& appId, const std::string& version,
                           const std::vector<std::string>& playerIds,
                           std::function<void(std::vector<chat::SharedStatus>)> answer) {
  std::vector<std::string> command = {"MGET"};
  for (const std::string& id : playerIds) command.push_back(PresenceKey(appId, version, id));
  _node.redis().Send(std::move(command), [appId, version, playerIds, answer = std::move(answer)](const RedisReply& reply) {
    std::vector<chat::SharedStatus> found;
    if (reply.kind == RedisReply::Kind::Array) {
      for (size_t i = 0; i < reply.elements.size() && i < playerIds.size(); ++i) {
        if (reply.elements[i].kind != RedisReply::Kind::Text) continue;
        json value = json::parse(reply.elements[i].text, nullptr, false);
        if (!value.is_object()) continue;
        found.push_back({appId, version, playerIds[i], value.value("status", 0u), value.value("hasMessage", false),
                         value.value("message", std::string())});
      }
    } else if (!reply.ok()) {
      Log::Warning("cluster: presence lookup failed: " + reply.text);
    }
    answer(std::move(found));
  });
}

void RedisPresence::RemoveAll(int timeoutMs) {
  std::vector<std::string> del = {"DEL"};
  {
    std::lock_guard lock(_mutex);
    for (const auto& [key, value] : _entries) del.push_back(key);
    // Cleared so that a later heartbeat does not write the deleted keys again.
    _entries.clear();
  }
  // The first element is the command name, so a size of 1 means no keys. Call waits for the
  // deletion, which needs the node's Redis client still running.
  if (del.size() > 1) (void)_node.redis().Call(std::move(del), timeoutMs);
}

void RedisPresence::CheckRemoteNodes() {
  std::vector<int> nodes;
  {
    std::lock_guard lock(_mutex);
    for (auto it = _remoteOnline.begin(); it != _remoteOnline.end();) {
      if (it->second.empty()) {
        // erase returns the next iterator, so the loop advances itself only in the other branch.
        it = _remoteOnline.erase(it);
      } else {
        nodes.push_back(it->first);
        ++it;
      }
    }
  }
  for (int node : nodes) {
    _node.redis().Send({"EXISTS", NodeKey(node)}, [this, node](const RedisReply& reply) {
      // Only an integer 0 proves that the heartbeat key has expired. An error reply says nothing
      // about the node, so its players stay as they are until the next check.
      if (reply.kind != RedisReply::Kind::Integer || reply.integer != 0) return;
      std::set<RemotePlayer> gone;
      {
        std::lock_guard lock(_mutex);
        auto it = _remoteOnline.find(node);
        // Checks from two heartbeats can be in flight together; the second finds the set already
        // gone and reports nothing twice.
        if (it == _remoteOnline.end()) return;
        // Taken out under the lock and delivered after it is released, so relayed statuses are not
        // held up meanwhile.
        gone.swap(it->second);
        _remoteOnline.erase(it);
      }
      Log::Warning("cluster: node " + std::to_string(node) + " is gone; its " + std::to_string(gone.size()) +
                   " players are shown offline");
      for (const RemotePlayer& player : gone) _chat.DeliverRelayedStatus({player.appId, player.version, player.playerId, 0, false, {}});
    });
  }
}

void RedisPresence::Renew() {
  std::lock_guard lock(_mutex);
  // Writes the whole value rather than just extending the expiry, so entries that Redis lost, for
  // example in a restart, come back at the next heartbeat. The TTL must be longer than the
  // heartbeat interval, or entries would lapse in between.
  for (const auto& [key, value] : _entries) _node.redis().Send({"SET", key, value, "PX", std::to_string(_ttlMs)});
}

}  // namespace fourinarow::server::cluster
