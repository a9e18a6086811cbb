// HttpClient: the game's one way to send HTTP. A request goes out later, on what the platform has
// (cpp-httplib on a worker thread on the desktop, the browser's fetch in a page), and its answer comes
// back through the client's `deliver`, which hands it to the thread that runs the owner's callbacks
// (the main thread). The implementation is chosen in one place, CreateHttpClient; the pieces that send
// HTTP (HttpBackend, HttpFetcher, PushClient, HouseAdClient) take a factory so a test can hand them a
// fake.
//
//   std::unique_ptr<HttpClient> http = CreateHttpClient({.deliver = MainThreadQueue::Post});
//   http->Request({.method = "POST", .url = "http://127.0.0.1:7350/v1/ads/fill", .body = "{}",
//                  .headers = {{"Content-Type", "application/json"}}},
//                 [](const HttpAnswer& answer) { ... runs in a later frame ... });
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fourinarow {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What came back. `status` is 0 when no answer came: nobody listening, a time-out, the request cut off
// at destruction, a URL that is no http address.
struct HttpAnswer {
  int status = 0;
  std::string body{};   // the whole body, also of an error status
  std::string error{};  // why no answer came, for the log; empty when status != 0
};

struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT or DELETE
  std::string url{};           // absolute: "http(s)://host[:port]/path?query"
  std::string body{};
  HttpHeaders headers{};       // sent as given; "Content-Type" names the body's type
  // Desktop: establishing the connection, and each read or write after it. The browser has one
  // deadline for the whole exchange: the sum of the two.
  int connectTimeoutMs = 5000;
  int timeoutMs = 10000;
  // NOTE: the two hooks run where the request is sent: on the client's worker thread on the desktop,
  // on the main thread in the browser. They carry state from one answer to the next request of the
  // same client in order (a login's ticket for the requests queued behind it), so they must be
  // thread-safe and quick. Either may be empty; neither runs once the client is destroyed.
  // Runs just before the request goes out; may change it (add the session's headers).
  std::function<void(HttpRequest&)> beforeSend{};
  // Runs as soon as the answer arrives, before `done` is delivered and before the next request goes out.
  std::function<void(const HttpAnswer&)> onArrival{};
};

enum class HttpOrder {
  InOrder,   // one request at a time, in the order they were made (each waits for the last answer)
  Parallel,  // every request goes out at once
};

// Desktop only: whether in-order requests share one kept-alive connection (the browser decides).
enum class HttpConnection { PerRequest, KeptAlive };

struct HttpClientOptions {
  HttpOrder order = HttpOrder::InOrder;
  HttpConnection connection = HttpConnection::PerRequest;
  // What destruction does with requests not answered yet. With no drain (0), requests not sent are
  // dropped and one in flight is finished (the destructor waits for it on the desktop, at most its
  // time-outs). With a drain, requests already queued keep going out for at most that long (a save
  // made as the app quits); then the rest are dropped and the one in flight is cut off on the desktop.
  // The browser cannot wait: there the drain goes on after destruction, from the page's event loop, and
  // a fetch in flight always runs to its end. Either way no answer is delivered after destruction.
  std::chrono::milliseconds drain{0};
  // Hands one answer's callback to the thread that runs it, to be run later, never at once: the
  // engine's pieces pass MainThreadQueue::Post; PushClient keeps them for its Service(). Required.
  std::function<void(std::function<void()>)> deliver{};
};

class HttpClient {
 public:
  using Callback = std::function<void(const HttpAnswer&)>;

  // NOTE: destroying a client with requests queued or in flight is safe at any time; their callbacks
  // never run afterwards (see HttpClientOptions::drain for whether they are still sent).
  virtual ~HttpClient() = default;

  // Queues `request` and returns at once; `done` (may be empty) is handed to `deliver` once the
  // answer came. Called on the owner's thread.
  virtual void Request(HttpRequest request, Callback done) = 0;
};

using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(HttpClientOptions options)>;

// The platform's client: cpp-httplib on threads of its own on the desktop, emscripten_fetch in a page.
std::unique_ptr<HttpClient> CreateHttpClient(HttpClientOptions options);

// "http://host:port/path?query" split into the origin and the rest; false when it is no http(s) URL.
bool SplitHttpUrl(const std::string& url, std::string* origin, std::string* target);

}  // namespace fourinarow
