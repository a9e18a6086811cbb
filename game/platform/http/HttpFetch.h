// HttpFetch: a plain HTTP GET of a whole document as text, on a thread of its own, answered on the
// main thread (MainThreadQueue). The fetcher joins its threads when it is destroyed, and an answer
// still queued after that is dropped, so an owner may go away with requests in flight.
//
//   HttpFetcher fetcher;
//   fetcher.Get("http://127.0.0.1:7350/v1/redirect", [](const HttpFetchResult& r) { ... });
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fourinarow {

struct HttpFetchResult {
  bool ok = false;   // an answer with status 200
  int status = 0;    // the HTTP status, 0 when no answer came
  std::string body;  // the whole body (also of an error status)
  std::string error; // what went wrong, for the log; empty when ok
};

// "http://host:port/path?query" split into the origin and the rest; false when it is no http(s) URL.
bool SplitHttpUrl(const std::string& url, std::string* origin, std::string* target);

class HttpFetcher {
 public:
  struct Timeouts {
    int connectMs = 3000;
    int readMs = 5000;
  };
  HttpFetcher() = default;
  explicit HttpFetcher(Timeouts timeouts) : _timeouts(timeouts) {}
  ~HttpFetcher();
  HttpFetcher(const HttpFetcher&) = delete;
  HttpFetcher& operator=(const HttpFetcher&) = delete;

  // Starts the request at once; `done` runs on the main thread in a later frame, unless the fetcher
  // is gone by then.
  void Get(const std::string& url, std::function<void(const HttpFetchResult&)> done);

 private:
  Timeouts _timeouts;
  // Read by the posted answers: false once the fetcher is destroyed.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::mutex _mutex;
  std::vector<std::thread> _threads;
};

}  // namespace fourinarow
