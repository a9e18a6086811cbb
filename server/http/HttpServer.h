// The back end's HTTP/1.1 transport: event loops on a few I/O threads read and write every connection
// (so a slow, idle or oversized client costs a socket and a little memory, never a thread). A complete
// read request is answered on its loop while no other request of that loop is being answered, else on
// the read pool; writes and logins always go to their own pool, so the I/O never waits for a write, and
// writes stuck behind a lock held by another process cannot take the workers the reads need.
//
// Limits: a whole-request deadline from the first byte, an idle time-out between kept-alive requests,
// a body cap (refused with 413 as soon as it is passed, chunked or not), caps on connections in all and
// per remote address, and a listen backlog for bursts. A new connection that finds the server at its
// total (but its address under its own cap) takes the place of the connection idle the longest, which
// is closed: idle means kept alive between requests, or not yet sent a byte. So idle connections held
// from many addresses cannot keep a new client out, while a request arriving or being answered is
// never cut for room; only when no connection is idle is the new one refused. (The total may pass the
// cap for the moment the closed ones take to go.) Stop() closes the idle connections at once,
// gives requests still arriving a short grace to arrive whole (then answers them), closes those that
// do not, and finishes the requests being answered.
//
// WebSocket routes (AddWebSocketRoute): a GET of such a path that asks for the upgrade becomes a
// WebSocket connection on the same loop, still counted in the connection caps, handed to the route's
// endpoint; a GET without the upgrade is answered 426. Stop() sends their close frames (1001). A
// WebSocket is long-lived by design and never counts as idle: the endpoint's own time limits (its
// authentication deadline, the peer timeout) close a silent one.
//
//   HttpServer http(options, [&](const HttpRequest& r) { return Answer(r); },
//                   [](std::string_view path) { return WorkerPool::Read; });
//   std::string error;
//   if (!http.Listen(&error)) ...;
//   http.Start();  ...  http.Stop();
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/websocket/WebSocketLink.h"

namespace fourinarow::server {

struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded, without the query
  std::string authorization;
  std::string body;  // empty when the request has none
  std::string remoteAddress;  // the client's IP address, e.g. "127.0.0.1"
  std::string acceptEncoding;  // the Accept-Encoding header, as sent (empty when absent)
  std::string ifNoneMatch;  // the If-None-Match header, as sent (empty when absent)
};

struct HttpResponse {
  int status = 200;
  std::string body;  // JSON unless contentType says otherwise
  int64_t retryAfterSeconds = 0;  // > 0: a Retry-After header with this many seconds
  // For the request log only.
  int errorCode = 0;
  std::string playerId;
  // What else the transport writes.
  std::string contentType;  // empty: application/json
  std::vector<std::pair<std::string, std::string>> headers;  // more header fields, written as given
  // When set, the body instead of `body`: bytes kept by a cache, shared rather than copied.
  std::shared_ptr<const std::string> sharedBody;
};

// Read: the read pool, or the connection's own loop when nothing else of the loop is being answered.
// ReadOnWorker: the read pool always, for handlers that wait for the disk (the web files).
// Write: the write pool.
enum class WorkerPool { Read, ReadOnWorker, Write };

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  int ioThreads = 16;  // event loops; the connections go round them
  int readThreads = 16;
  int writeThreads = 32;
  int requestTimeoutSeconds = 10;  // from the first byte of a request to its last
  int idleTimeoutSeconds = 5;  // between kept-alive requests (and before the first)
  int maxConnections = 4096;  // at the total, the connection idle the longest makes room for a new one
  int maxConnectionsPerAddress = 64;  // past it a new connection is refused
  int listenBacklog = 1024;
  size_t maxBodyBytes = 64 * 1024;
  std::chrono::milliseconds stopGrace{5000};  // how long Stop() waits for requests in flight
  // How long Stop() lets a request whose header or body is still arriving take to arrive whole.
  std::chrono::milliseconds stopArrivalGrace{2000};
  // Told of every answer as it is logged (the transport's refusals and WebSocket upgrades included):
  // its path ("-" when the request did not parse), status and time from the request's first byte.
  // Runs on the event loops: it must be quick and must not block. Empty: nobody.
  std::function<void(std::string_view path, int status, std::chrono::nanoseconds duration)> onAnswered = {};
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using PoolChooser = std::function<WorkerPool(std::string_view path)>;

  // `handler` runs on the worker pool that `choosePool` names for the path; it must not throw. The
  // answer to a HEAD request is written without its body (its Content-Length is the body's), and
  // one with status 304 without a body or Content-Length.
  HttpServer(HttpServerOptions options, Handler handler, PoolChooser choosePool);
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Before Start: connections upgraded on `path` go to `endpoint`, which must outlive the server.
  void AddWebSocketRoute(std::string path, WebSocketEndpoint& endpoint);

  // Binds and listens; false with a message in *error when the address cannot be used.
  bool Listen(std::string* error);
  int port() const;  // the bound port, after Listen
  // Starts the I/O thread and the worker pools.
  void Start();
  // Stops accepting, closes idle connections, lets requests still arriving come in whole (up to
  // options.stopArrivalGrace, then closes them), lets the requests in flight finish (up to
  // options.stopGrace) and joins every thread. Safe to call twice.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> _impl;
};

// `text` for one line of a log: bytes outside printable ASCII and the backslash become \xHH.
std::string EscapeForLog(std::string_view text);

}  // namespace fourinarow::server
