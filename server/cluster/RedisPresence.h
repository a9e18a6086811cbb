// Presence across nodes, in Redis: the shown status of each player connected to this node under
// fourinarow:presence:<app>:<version>:<player> (each part escaped: RedisKeys.h), JSON {node, status,
// hasMessage, message}, expiring after the node TTL unless the heartbeat renews it, so that the players
// of a dead node stop showing online;
// and every change published to the other nodes, whose chat services tell the followers connected there.
// When a node's heartbeat key runs out (the node died), the players it had announced online are told
// offline to the followers here.
//
//   RedisPresence presence(node, chatServer);      // before node.Start()
//   chatServer.SetPresenceDirectory(&presence);
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <string>

#include "server/chat/ChatServer.h"
#include "server/cluster/ClusterNode.h"

namespace fourinarow::server::cluster {

class RedisPresence : public chat::PresenceDirectory {
 public:
  // Listens to the other nodes' changes (hands them to `chat`) and renews on the node's heartbeat;
  // both must outlive this object.
  RedisPresence(ClusterNode& node, chat::ChatServer& chat, int ttlMs);

  void Announce(const chat::SharedStatus& status) override;
  void Lookup(const std::string& appId, const std::string& version, const std::vector<std::string>& playerIds,
              std::function<void(std::vector<chat::SharedStatus>)> answer) override;
  // Removes this node's entries (a node that stops in order). Waits up to timeoutMs.
  void RemoveAll(int timeoutMs);

 private:
  void Renew();
  void CheckRemoteNodes();

  struct RemotePlayer {
    std::string appId;
    std::string version;
    std::string playerId;
    bool operator<(const RemotePlayer& o) const {
      return std::tie(appId, version, playerId) < std::tie(o.appId, o.version, o.playerId);
    }
  };

  ClusterNode& _node;
  int _ttlMs;
  std::mutex _mutex;
  std::map<std::string, std::string> _entries;  // keys of this node's online players -> their JSON
  chat::ChatServer& _chat;
  std::map<int, std::set<RemotePlayer>> _remoteOnline;  // by node: the players it announced online
};

}  // namespace fourinarow::server::cluster
