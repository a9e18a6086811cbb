// DesktopHttpClient: the worker and its queue, the per-request threads, and one exchange over
// cpp-httplib.
#include "platform/http/DesktopHttpClient.h"

#ifndef __EMSCRIPTEN__

#include <cassert>
#include <cctype>

#include <httplib.h>

namespace fourinarow {
namespace {
bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && b[i] == '\0';
}
}  // namespace

DesktopHttpClient::Connection::Connection() = default;
DesktopHttpClient::Connection::~Connection() = default;

DesktopHttpClient::DesktopHttpClient(HttpClientOptions options) : _options(std::move(options)) {
  assert(_options.deliver && "an HttpClient needs a way to deliver its answers");
  assert((_options.order == HttpOrder::InOrder || _options.drain.count() == 0) && "only queued requests drain");
  if (_options.order == HttpOrder::InOrder) _worker = std::thread([this] { WorkerLoop(); });
}

DesktopHttpClient::~DesktopHttpClient() {
  std::unique_lock<std::mutex> lock(_mutex);
  _stopping = true;
  if (_options.drain.count() == 0) {
    _queue.clear();
  } else {
    // NOTE: requests already queued (a save made while the app quits) still go out, for at most the
    // drain; what is left after that is dropped and the request in flight is cut off.
    _changed.notify_all();
    bool drained = _workerDone.wait_for(lock, _options.drain, [this] { return _workerFinished; });
    if (!drained) {
      _queue.clear();
      if (_sending) _sending->stop();
    }
  }
  _changed.notify_all();
  std::vector<std::thread> threads;
  threads.swap(_threads);
  lock.unlock();
  if (_worker.joinable()) _worker.join();
  for (std::thread& thread : threads) thread.join();
  *_alive = false;
}

void DesktopHttpClient::Request(HttpRequest request, Callback done) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_stopping) return;
  if (_options.order == HttpOrder::Parallel) {
    _threads.emplace_back([this, job = Job{std::move(request), std::move(done)}]() mutable {
      Connection connection;
      Run(job, connection);
    });
    return;
  }
  _queue.push_back({std::move(request), std::move(done)});
  _changed.notify_one();
}

void DesktopHttpClient::WorkerLoop() {
  Connection connection;  // kept from one request to the next when the options ask for it
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _changed.wait(lock, [this] { return _stopping || !_queue.empty(); });
      if (_queue.empty()) {
        _workerFinished = true;
        _workerDone.notify_all();
        return;
      }
      job = std::move(_queue.front());
      _queue.pop_front();
    }
    if (_options.connection == HttpConnection::PerRequest) connection.client.reset();
    Run(job, connection);
  }
}

void DesktopHttpClient::Run(Job& job, Connection& connection) {
  if (job.request.beforeSend) job.request.beforeSend(job.request);
  HttpAnswer answer = Exchange(job.request, connection);
  if (job.request.onArrival) job.request.onArrival(answer);
  _options.deliver([alive = _alive, done = std::move(job.done), answer = std::move(answer)] {
    if (*alive && done) done(answer);
  });
}

HttpAnswer DesktopHttpClient::Exchange(const HttpRequest& request, Connection& connection) {
  std::string origin, target;
  if (!SplitHttpUrl(request.url, &origin, &target)) return {0, {}, "not an http address: " + request.url};
  if (request.method != "GET" && request.method != "POST" && request.method != "PUT" && request.method != "DELETE") {
    return {0, {}, "unsupported method " + request.method};
  }
  if (!connection.client || connection.origin != origin) {
    connection.client = std::make_unique<httplib::Client>(origin);
    connection.origin = origin;
    connection.client->set_keep_alive(_options.connection == HttpConnection::KeptAlive);
    connection.client->set_tcp_nodelay(true);
  }
  httplib::Client& client = *connection.client;
  client.set_connection_timeout(std::chrono::milliseconds(request.connectTimeoutMs));
  client.set_read_timeout(std::chrono::milliseconds(request.timeoutMs));
  client.set_write_timeout(std::chrono::milliseconds(request.timeoutMs));

  httplib::Headers headers;
  std::string contentType;
  for (const auto& [name, value] : request.headers) {
    if (SameName(name, "Content-Type")) {
      contentType = value;
    } else {
      headers.emplace(name, value);
    }
  }
  const bool tracked = _options.order == HttpOrder::InOrder;  // parallel requests are never cut off
  if (tracked) {
    std::lock_guard<std::mutex> lock(_mutex);
    _sending = &client;
  }
  auto send = [&]() -> httplib::Result {
    if (request.method == "GET") return client.Get(target, headers);
    if (request.method == "POST") return client.Post(target, headers, request.body, contentType);
    if (request.method == "PUT") return client.Put(target, headers, request.body, contentType);
    return client.Delete(target, headers, request.body, contentType);
  };
  httplib::Result result = send();
  if (tracked) {
    std::lock_guard<std::mutex> lock(_mutex);
    _sending = nullptr;
  }
  if (!result) return {0, {}, httplib::to_string(result.error())};
  return {result->status, result->body, {}};
}

}  // namespace fourinarow

#endif  // __EMSCRIPTEN__
