// HttpFetch: one GET per call over a parallel HttpClient (the game fetches a document or two per run).
#include "platform/http/HttpFetch.h"

#include "platform/MainThreadQueue.h"

namespace fourinarow {

HttpFetcher::HttpFetcher(Timeouts timeouts, const HttpClientFactory& http)
    : _timeouts(timeouts), _http(http({.order = HttpOrder::Parallel, .deliver = MainThreadQueue::Post})) {}

HttpFetcher::~HttpFetcher() = default;

void HttpFetcher::Get(const std::string& url, std::function<void(const HttpFetchResult&)> done) {
  HttpRequest request{.method = "GET", .url = url, .connectTimeoutMs = _timeouts.connectMs, .timeoutMs = _timeouts.readMs};
  _http->Request(std::move(request), [done = std::move(done)](const HttpAnswer& answer) {
    HttpFetchResult result;
    result.status = answer.status;
    result.body = answer.body;
    result.ok = answer.status == 200;
    if (answer.status == 0) {
      result.error = answer.error;
    } else if (!result.ok) {
      result.error = "HTTP " + std::to_string(answer.status);
    }
    if (done) done(result);
  });
}

}  // namespace fourinarow
