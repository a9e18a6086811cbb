// The realtime room service of fourinarow-server: lobbies, rooms, matchmaking and match events for the
// game's online play, over ENet (UDP) with protobuf envelopes (protocol/realtime.proto). One service
// thread runs every ENet host and all room state; a second thread resolves session tickets so that the
// storage never blocks the rooms. docs/PROTOCOL.md ("Realtime rooms") describes the protocol.
//
//   RealtimeServer realtime(RealtimeOptions{.host = "127.0.0.1", .port = 7351},
//                           [&](const std::string& ticket) { return sessions.Resolve(ticket); });
//   if (Status started = realtime.Start(); !started.ok()) ...
//   std::string address = realtime.ChooseAddress();   // for the login answer, any thread
//   realtime.Stop();
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "server/metrics/NodeMetrics.h"
#include "server/realtime/RoomMembership.h"
#include "server/websocket/WebSocketLink.h"

namespace fourinarow::server::realtime {

// With several server nodes: the shared room directory and random-matchmaking queue (server/cluster
// keeps them in Redis). The service thread calls it and must never wait: each method only queues,
// and a lookup's answer comes back through its callback on another thread.
class RoomDirectory {
 public:
  struct Entry {
    std::string partition;  // application id and version, as the service keys them
    std::string name;
    uint32_t maxPlayers = 0;
    uint32_t players = 0;  // places taken, inactive ones included
    std::map<std::string, std::string> properties;
    bool random = false;  // open, visible and not full: other nodes' random joins may take it
    std::string address;  // the realtime "HOST:PORT" other nodes' players are sent to; empty: the node's
  };
  struct Found {
    std::string address;  // the realtime "HOST:PORT" of the node holding the room
    std::string name;
  };
  using Answer = std::function<void(std::optional<Found>)>;

  virtual ~RoomDirectory() = default;
  // A room of this node was made or changed; Remove: it is gone. `stored`, when given, runs (on
  // another thread) once the directory holds the entry, or could not store it.
  virtual void Publish(const Entry& entry, std::function<void()> stored = {}) = 0;
  virtual void Remove(const std::string& partition, const std::string& name) = 0;
  // The oldest room of another node that a random join with these wishes may take (claimed for the
  // asking player), or none.
  virtual void FindRandom(const std::string& partition, const std::map<std::string, std::string>& expected,
                          uint32_t maxPlayers, Answer answer) = 0;
  // The room of this name on another node, or none.
  virtual void Find(const std::string& partition, const std::string& name, Answer answer) = 0;
};

struct RealtimeOptions {
  std::string host = "127.0.0.1";
  int port = 7351;  // the first host's port; host i listens on port + i. 0: any free ports
  // What the login answer names instead of host (and, when not 0, instead of port): the address
  // clients reach when it differs from the one bound (a public name, a forwarded port).
  std::string publicHost;
  int publicPort = 0;
  // Concurrent connections; 0: unlimited (up to hostCount * peersPerHost). Connection maxCcu + 1 is
  // refused with MaxConcurrentUsers.
  int maxCcu = 0;
  // ENet hosts and peers per host. ENet walks all peers of a host on each service call, so many small
  // hosts serve better than few large ones (at most 4,095 peers each). hostCount 0: enough hosts for
  // maxCcu plus a margin, or DEFAULT_HOSTS when maxCcu is 0.
  int hostCount = 0;
  int peersPerHost = 256;
  // Places one IP address may take on each ENet host, half-open connections included (ENet ignores
  // its next connect); 0: half of peersPerHost, so that one address never holds more than half of the
  // service; negative: no cap (a load test from one address).
  int peersPerAddress = 0;
  // Authenticated connections one player may hold at once, over all partitions; the next one closes
  // the player's oldest (ConnectionReplaced). 0: MAX_CONNECTIONS_PER_PLAYER; negative: no cap.
  int connectionsPerPlayer = 0;
  // Several nodes: where rooms are listed and looked up beyond this node; null: this node alone.
  // NOTE: must outlive the server.
  RoomDirectory* directory = nullptr;
  // Who is in which room, kept here for the chat service of this process; null: kept nowhere.
  // NOTE: must outlive the server.
  RoomMembership* members = nullptr;
  // Where the service counts its connections, rooms, matches and relay times; null: nowhere.
  // NOTE: must outlive the server.
  metrics::NodeMetrics* metrics = nullptr;
};

// Resolves a session ticket to its player id; none for a ticket that is not live. Called on the
// ticket thread, never on the service thread.
using TicketResolver = std::function<Result<std::optional<std::string>>(const std::string& ticket)>;

class RealtimeServer {
 public:
  static constexpr int DEFAULT_HOSTS = 40;  // 10,240 connections at 256 peers per host

  RealtimeServer(RealtimeOptions options, TicketResolver resolver);
  ~RealtimeServer();  // stops
  RealtimeServer(const RealtimeServer&) = delete;
  RealtimeServer& operator=(const RealtimeServer&) = delete;

  // Binds every host and starts the threads.
  Status Start();
  // Tells every client (ServerShutdown), closes the hosts and joins the threads. Idempotent.
  void Stop();
  // Before a stop: takes no new rooms from now on (CreateRoom and joins into this node's rooms fail
  // with NodeDraining, random joins look only at other nodes, this node's rooms leave the random queue)
  // while the rooms already playing go on. Thread-safe; there is no way back but Stop().
  void Drain();
  // After Drain: the matches still under way (the referee's match running, two places held, a player
  // connected);
  // -1 until the service thread has counted them. Thread-safe.
  int RunningMatches() const;

  // "HOST:PORT" of the least loaded host, for the back end's login answer. Thread-safe.
  std::string ChooseAddress() const;
  // The bound UDP ports, host by host (after Start).
  const std::vector<int>& ports() const;
  // Where the HTTP server hands the WebSocket connections of /v1/realtime/ws (after Start, before
  // the HTTP server starts; it must stop before this server is destroyed).
  WebSocketEndpoint& webSockets();

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace fourinarow::server::realtime
