// The operator's routes of a node: GET /healthz (200 "ok" while the process serves), GET /readyz (200
// "ready", or 503 with the reason: see NodeHealth) and GET /metrics (the text exposition format), on
// the main HTTP port or on a listener of their own (--metrics). And the route label of a request for
// the HTTP metrics: the route template, so that ids in paths never make new series.
//
//   if (std::optional<HttpResponse> answer = AnswerOperatorRoute(request, health, &metrics)) return *answer;
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "server/health/NodeHealth.h"
#include "server/http/HttpServer.h"
#include "server/metrics/NodeMetrics.h"

namespace fourinarow::server {

inline constexpr std::string_view HEALTH_PATH = "/healthz";
inline constexpr std::string_view READY_PATH = "/readyz";
inline constexpr std::string_view METRICS_PATH = "/metrics";

// The answer to one of the operator's routes (GET or HEAD; another method: 405), or none for any other
// path. /metrics is answered only when `metrics` is given.
std::optional<HttpResponse> AnswerOperatorRoute(const HttpRequest& request, const NodeHealth& health,
                                                const metrics::NodeMetrics* metrics);
// Whether `path` is one of the operator's routes that AnswerOperatorRoute answers with `metrics` given.
bool IsOperatorRoute(std::string_view path, bool withMetrics);

// Route labels: a known route's path is its own label; "static" is for the web game's files; any other
// path is "unmatched".
class RouteLabels {
 public:
  explicit RouteLabels(const std::vector<std::string>& routes);
  std::string_view Label(std::string_view path) const;

 private:
  std::unordered_set<std::string> _routes;
};

}  // namespace fourinarow::server
