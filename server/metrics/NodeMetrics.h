// The metrics of one fourinarow-server node, in one owner: the services, the HTTP transport, the
// storage and the Redis client add to them (each through a reference it keeps, so the hot paths take
// no lock), and GET /metrics writes them all out. Every name is listed in docs/SCALING.md.
//
//   NodeMetrics metrics;
//   RealtimeOptions{..., .metrics = &metrics};
//   metrics.matchesStarted.Add();
//   std::string text = metrics.registry.Render();
#pragma once

#include <chrono>
#include <string_view>

#include "server/metrics/Metrics.h"

namespace fourinarow::server::metrics {

enum class Service { Realtime, Chat };
enum class Transport { Enet, WebSocket };

class NodeMetrics {
 public:
  NodeMetrics();
  NodeMetrics(const NodeMetrics&) = delete;
  NodeMetrics& operator=(const NodeMetrics&) = delete;

  // NOTE: first, so that the references below (into it) are made after it and die before it.
  Registry registry;

 private:
  CounterFamily& _logins;
  CounterFamily& _httpRequests;
  HistogramFamily& _httpDurations;

 public:

  // Set by each service's thread about once a second: its connections (authenticated or not) and
  // the authenticated ones (players online).
  Gauge& Connections(Service service, Transport transport) { return *_connections[Index(service, transport)]; }
  Gauge& Players(Service service, Transport transport) { return *_players[Index(service, transport)]; }
  Gauge& rooms;  // realtime rooms held by this node
  // Matches between two players that the referee judges: started, and ended by the rules (a win, a
  // full board, the player on turn giving up or running out of time).
  Counter& matchesStarted;
  Counter& matchesFinished;
  // From a match event's arrival at the realtime service to its copies queued for the other players.
  Histogram& relayLatency;

  Counter& loginsAccepted;
  Counter& loginsRefused;

  // A request answered on `route` (a route template, never a raw path) with `status`.
  void ObserveHttp(std::string_view route, int status, std::chrono::nanoseconds duration);

  // Every storage call, and those that failed in the database itself.
  Histogram& databaseCalls;
  Counter& databaseErrors;
  // Every Redis command (the time to its reply), and those answered with an error or lost.
  Histogram& redisCommands;
  Counter& redisErrors;

  Gauge& ready;  // 1 while GET /readyz answers 200
  Gauge& draining;

 private:
  static size_t Index(Service service, Transport transport) {
    return static_cast<size_t>(service) * 2 + static_cast<size_t>(transport);
  }

  Gauge* _connections[4];
  Gauge* _players[4];
};

}  // namespace fourinarow::server::metrics
