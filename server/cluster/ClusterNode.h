// One server node among several that share players through Redis. It keeps the node's heartbeat key
// (fourinarow:node:N, with its realtime and chat addresses, refreshed every heartbeat and expiring
// after the node TTL, so that a node that dies drops out of the directory by itself), and relays
// messages between nodes over publish/subscribe: Publish(kind, payload) reaches the handler of that
// kind on every node, this one included.
//
//   ClusterNode node({.redis = {.address = *ParseRedisUrl(url)}, .nodeId = 2, .realtimeAddress = "..."});
//   node.Listen("private", [](const std::string& payload) { ... });    // before Start
//   if (Status started = node.Start(); !started.ok()) ...
//   node.Publish("private", json);
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Status.h"
#include "server/cluster/RedisClient.h"
#include "server/cluster/RedisKeys.h"

namespace fourinarow::server::cluster {

struct ClusterNodeOptions {
  RedisOptions redis;
  int nodeId = 0;
  std::string realtimeAddress;  // what a client of another node is sent to; empty: none
  std::string chatAddress;
  int heartbeatMs = 1000;
  int nodeTtlMs = 5000;  // how long the heartbeat key outlives the last heartbeat
};

class ClusterNode {
 public:
  using Handler = std::function<void(const std::string& payload)>;

  explicit ClusterNode(ClusterNodeOptions options);
  ~ClusterNode();  // stops
  ClusterNode(const ClusterNode&) = delete;
  ClusterNode& operator=(const ClusterNode&) = delete;

  // The handler of one kind of relayed message, on the subscriber thread. Before Start.
  void Listen(const std::string& kind, Handler handler);
  // The addresses the heartbeat names (known once the services are bound). Before Start.
  void SetAddresses(std::string realtimeAddress, std::string chatAddress) {
    _options.realtimeAddress = std::move(realtimeAddress);
    _options.chatAddress = std::move(chatAddress);
  }
  // Runs on every heartbeat, on the heartbeat thread (must not block). Before Start.
  void OnHeartbeat(std::function<void()> hook) { _hooks.push_back(std::move(hook)); }
  // Checks that Redis answers and takes the password (an unusable Redis at start-up is a fault of the
  // set-up), takes the node id, writes the first heartbeat and starts the threads. The id is taken
  // when its heartbeat key is absent; a key left by an earlier run that died (no longer renewed) is
  // waited for until it runs out, at most the node TTL and one heartbeat; a key that another running
  // node renews fails the start (AlreadyExists), naming the id and that node. Once running, a
  // heartbeat never overwrites another node's value (an error line says so; see Beat).
  Status Start();
  // Removes the heartbeat key when it is still this node's (a node that leaves in order leaves no
  // trace) and stops. Idempotent.
  void Stop();

  // Sends a message to every node's handler of its kind. Never blocks.
  void Publish(const std::string& kind, std::string payload);

  int nodeId() const { return _options.nodeId; }
  int ttlMs() const { return _options.nodeTtlMs; }
  RedisClient& redis() { return _redis; }

 private:
  void HeartbeatLoop();
  void Beat();
  Status ClaimNodeId();

  ClusterNodeOptions _options;
  // The heartbeat key's value: the addresses, and what tells this run from another node or an
  // earlier run with the same id (an instance token, the process id and the host name).
  std::string _beatValue;
  RedisClient _redis;
  std::map<std::string, Handler> _handlers;  // by channel
  std::vector<std::function<void()>> _hooks;
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _stop = false;
  bool _started = false;
  std::atomic<bool> _displaced{false};  // another node holds the heartbeat key (the worker thread's)
  std::thread _heartbeat;
};

}  // namespace fourinarow::server::cluster
