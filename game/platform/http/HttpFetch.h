// HttpFetch: a plain HTTP GET of a whole document as text, answered on the main thread
// (MainThreadQueue). The requests go out at once, side by side (on the desktop a thread each, in the
// browser a fetch each). An answer that comes after the fetcher is destroyed is dropped (on the
// desktop the destructor waits for the requests in flight), so an owner may go away with requests in
// flight.
//
//   HttpFetcher fetcher;
//   fetcher.Get("http://127.0.0.1:7350/v1/redirect", [](const HttpFetchResult& r) { ... });
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/http/HttpClient.h"

namespace fourinarow {

struct HttpFetchResult {
  bool ok = false;   // an answer with status 200
  int status = 0;    // the HTTP status, 0 when no answer came
  std::string body;  // the whole body (also of an error status)
  std::string error; // what went wrong, for the log; empty when ok
};

class HttpFetcher {
 public:
  struct Timeouts {
    int connectMs = 3000;
    int readMs = 5000;
  };
  HttpFetcher() : HttpFetcher(Timeouts{}) {}
  // `http` makes the client the requests go through (the platform's unless a test hands a fake).
  explicit HttpFetcher(Timeouts timeouts, const HttpClientFactory& http = CreateHttpClient);
  ~HttpFetcher();
  HttpFetcher(const HttpFetcher&) = delete;
  HttpFetcher& operator=(const HttpFetcher&) = delete;

  // Starts the request at once; `done` runs on the main thread in a later frame, unless the fetcher
  // is gone by then.
  void Get(const std::string& url, std::function<void(const HttpFetchResult&)> done);

 private:
  Timeouts _timeouts;
  std::unique_ptr<HttpClient> _http;
};

}  // namespace fourinarow
