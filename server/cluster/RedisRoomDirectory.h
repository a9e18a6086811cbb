// The room directory and the random-matchmaking queue of several nodes, in Redis:
//   fourinarow:room:<app>:<version>:<name>   JSON {node, address, max, players, props, random},
//                                            expiring after the node TTL unless the node's heartbeat
//                                            renews it
//   fourinarow:queue:<app>:<version>         sorted set of the (escaped) names of the rooms open to
//                                            random joins, oldest first
// (each part escaped: RedisKeys.h).
// A room whose node died expires with its heartbeat; a queue member whose room key is gone is dropped
// by the next search. A random search takes the oldest matching room of another node in one script
// (so two nodes never hand the last place of a room to two players) and names its node's address.
//
//   RedisRoomDirectory directory(node, "203.0.113.7:7351");
//   RealtimeOptions options{..., .directory = &directory};
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "server/cluster/ClusterNode.h"
#include "server/realtime/RealtimeServer.h"

namespace fourinarow::server::cluster {

class RedisRoomDirectory : public realtime::RoomDirectory {
 public:
  // `node` must outlive the directory; its heartbeat renews the entries of this node's rooms.
  RedisRoomDirectory(ClusterNode& node, std::string realtimeAddress, int ttlMs);

  void Publish(const Entry& entry, std::function<void()> stored = {}) override;
  void Remove(const std::string& partition, const std::string& name) override;
  void FindRandom(const std::string& partition, const std::map<std::string, std::string>& expected,
                  uint32_t maxPlayers, Answer answer) override;
  void Find(const std::string& partition, const std::string& name, Answer answer) override;

  // The realtime address other nodes' players are sent to (known once the rooms are bound).
  void SetAddress(std::string address);
  // Removes every entry of this node (a node that stops in order). Waits up to timeoutMs.
  void RemoveAll(int timeoutMs);

 private:
  void Renew();

  ClusterNode& _node;
  std::string _address;
  int _ttlMs;
  std::mutex _mutex;
  struct Listed {
    std::string value;  // the entry's JSON
    std::string queueKey;
    std::string name;  // escaped, as the queue holds it
    bool random = false;
  };
  std::map<std::string, Listed> _listed;  // by room key: this node's rooms
};

}  // namespace fourinarow::server::cluster
