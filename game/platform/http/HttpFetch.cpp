// HttpFetch: one thread per request (the game fetches a document or two per run).
#include "platform/http/HttpFetch.h"

#include <httplib.h>

#include "platform/MainThreadQueue.h"

namespace fourinarow {

// Fetches a document over HTTP on a separate thread and hands the result to the main thread. Get
// splits the URL, since httplib takes the origin and the target separately, and both a bad URL and
// a finished request end in the same posted delivery. The shared _alive flag links that delivery
// to the destructor, which clears it before joining the threads.
bool SplitHttpUrl(const std::string& url, std::string* origin, std::string* target) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string name = url.substr(0, scheme);
  if (name != "http" && name != "https") return false;
  size_t path = url.find('/', scheme + 3);
  std::string host = url.substr(scheme + 3, path == std::string::npos ? std::string::npos : path - scheme - 3);
  if (host.empty()) return false;
  *origin = url.substr(0, path == std::string::npos ? url.size() : path);
  *target = path == std::string::npos ? "/" : url.substr(path);
  return true;
}

HttpFetcher::~HttpFetcher() {
  *_alive = false;
  // Joining waits for requests still running, so the threads are moved out first and _mutex is not
  // held meanwhile.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    threads.swap(_threads);
  }
  for (std::thread& thread : threads) thread.join();
}

void HttpFetcher::Get(const std::string& url, std::function<void(const HttpFetchResult&)> done) {
  // A weak pointer lets a delivery that outlives the fetcher find the flag gone without touching
  // the fetcher.
  std::weak_ptr<bool> alive = _alive;
  auto deliver = [alive, done = std::move(done)](HttpFetchResult result) {
    MainThreadQueue::Post([alive, done, result = std::move(result)] {
      auto flag = alive.lock();
      if (flag && *flag && done) done(result);
    });
  };
  std::string origin, target;
  if (!SplitHttpUrl(url, &origin, &target)) {
    deliver(HttpFetchResult{false, 0, {}, "not an http address: " + url});
    return;
  }
  // Copied so that the thread captures no pointer to the fetcher.
  Timeouts timeouts = _timeouts;
  std::lock_guard<std::mutex> lock(_mutex);
  _threads.emplace_back([origin, target, timeouts, deliver] {
    HttpFetchResult result;
    httplib::Client client(origin);
    client.set_connection_timeout(std::chrono::milliseconds(timeouts.connectMs));
    client.set_read_timeout(std::chrono::milliseconds(timeouts.readMs));
    // True for any HTTP answer; a 404 keeps its status and body but leaves ok false.
    if (httplib::Result answer = client.Get(target)) {
      result.status = answer->status;
      result.body = answer->body;
      result.ok = answer->status == 200;
      if (!result.ok) result.error = "HTTP " + std::to_string(answer->status);
    } else {
      result.error = httplib::to_string(answer.error());
    }
    deliver(std::move(result));
  });
}

}  // namespace fourinarow
