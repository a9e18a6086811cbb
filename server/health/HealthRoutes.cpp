// HealthRoutes: the operator's answers, in plain text.
#include "server/health/HealthRoutes.h"

namespace fourinarow::server {
namespace {
constexpr const char* TEXT = "text/plain; charset=utf-8";
constexpr const char* EXPOSITION = "text/plain; version=0.0.4; charset=utf-8";

HttpResponse Text(int status, std::string body, const char* contentType = TEXT) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.contentType = contentType;
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}
}  // namespace

bool IsOperatorRoute(std::string_view path, bool withMetrics) {
  return path == HEALTH_PATH || path == READY_PATH || (withMetrics && path == METRICS_PATH);
}

std::optional<HttpResponse> AnswerOperatorRoute(const HttpRequest& request, const NodeHealth& health,
                                                const metrics::NodeMetrics* metrics) {
  if (!IsOperatorRoute(request.path, metrics != nullptr)) return std::nullopt;
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse refused = Text(405, "GET or HEAD\n");
    refused.headers.emplace_back("Allow", "GET, HEAD");
    return refused;
  }
  if (request.path == HEALTH_PATH) return Text(200, "ok\n");
  if (request.path == READY_PATH) {
    Readiness now = health.Check();
    return Text(now.ready ? 200 : 503, now.reason + "\n");
  }
  return Text(200, metrics->registry.Render(), EXPOSITION);
}

RouteLabels::RouteLabels(const std::vector<std::string>& routes) : _routes(routes.begin(), routes.end()) {
  for (std::string_view path : {HEALTH_PATH, READY_PATH, METRICS_PATH}) _routes.emplace(path);
}

std::string_view RouteLabels::Label(std::string_view path) const {
  auto found = _routes.find(std::string(path));
  return found == _routes.end() ? std::string_view("unmatched") : std::string_view(*found);
}

}  // namespace fourinarow::server
