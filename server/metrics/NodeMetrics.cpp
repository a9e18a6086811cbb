// NodeMetrics: the node's metric names, help texts and labels.
#include "server/metrics/NodeMetrics.h"

#include <string>

namespace fourinarow::server::metrics {
namespace {
const char* ServiceName(size_t index) { return index / 2 == 0 ? "realtime" : "chat"; }
const char* TransportName(size_t index) { return index % 2 == 0 ? "enet" : "websocket"; }
}  // namespace

NodeMetrics::NodeMetrics()
    : registry(),
      _logins(registry.AddCounter("fourinarow_logins_total", "Logins answered, accepted or refused", {"result"})),
      _httpRequests(registry.AddCounter("fourinarow_http_requests_total", "HTTP requests answered, by route and status",
                                        {"route", "status"})),
      _httpDurations(registry.AddHistogram("fourinarow_http_request_seconds",
                                           "From a request's first byte to its answer, by route", LatencyBounds(),
                                           {"route"})),
      rooms(registry.AddGauge("fourinarow_rooms", "Realtime rooms held by this node").With({})),
      matchesStarted(registry.AddCounter("fourinarow_matches_started_total",
                                         "Matches between two players started in this node's rooms").With({})),
      matchesFinished(registry.AddCounter("fourinarow_matches_finished_total",
                                          "Matches between two players ended by the rules (win, draw, the "
                                          "player on turn giving up)").With({})),
      relayLatency(registry.AddHistogram("fourinarow_relay_latency_seconds",
                                         "From a match event's arrival at the realtime service to its copies "
                                         "queued for the other players", RelayBounds()).With({})),
      loginsAccepted(_logins.With({"accepted"})),
      loginsRefused(_logins.With({"refused"})),
      databaseCalls(registry.AddHistogram("fourinarow_database_call_seconds", "Storage calls and their duration",
                                          LatencyBounds()).With({})),
      databaseErrors(registry.AddCounter("fourinarow_database_errors_total",
                                         "Storage calls that failed in the database").With({})),
      redisCommands(registry.AddHistogram("fourinarow_redis_command_seconds",
                                          "Redis commands and the time to their replies", LatencyBounds()).With({})),
      redisErrors(registry.AddCounter("fourinarow_redis_errors_total",
                                      "Redis commands answered with an error or lost with the connection").With({})),
      ready(registry.AddGauge("fourinarow_ready", "1 while the node is ready for traffic (GET /readyz)").With({})),
      draining(registry.AddGauge("fourinarow_draining", "1 once the node is draining").With({})) {
  GaugeFamily& connections = registry.AddGauge("fourinarow_connections",
                                               "Open connections of the realtime and chat services, by transport",
                                               {"service", "transport"});
  GaugeFamily& players = registry.AddGauge("fourinarow_players",
                                           "Authenticated connections (players online) of the realtime and chat "
                                           "services, by transport",
                                           {"service", "transport"});
  for (size_t i = 0; i < 4; ++i) {
    _connections[i] = &connections.With({ServiceName(i), TransportName(i)});
    _players[i] = &players.With({ServiceName(i), TransportName(i)});
  }
}

void NodeMetrics::ObserveHttp(std::string_view route, int status, std::chrono::nanoseconds duration) {
  std::string label(route);
  _httpRequests.With({label, std::to_string(status)}).Add();
  _httpDurations.With({std::move(label)}).Observe(duration);
}

}  // namespace fourinarow::server::metrics
