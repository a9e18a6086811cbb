// HttpServer on Boost.Beast and Asio: C++20 coroutines; each connection stays on one io_context run
// by one thread (so a loop's connection bookkeeping needs no locks), asio::thread_pool for the two
// worker pools. Beast stays in this file: it is slow to compile and no header names it. The WebSocket
// routes' connections (SocketLink) are served here too, on the loop their HTTP request arrived on.
#include "server/http/HttpServer.h"

#include <sys/resource.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "platform/Log.h"
#include "server/backend/ApiError.h"

namespace fourinarow::server {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto AS_TUPLE = asio::as_tuple(asio::use_awaitable);

constexpr size_t HEADER_LIMIT_BYTES = 16 * 1024;
// After an error answer the rest of what the client sends is read and dropped for a moment, so that
// closing with unread data does not reset the connection before the client has read the answer.
constexpr auto DRAIN_TIME = std::chrono::milliseconds(500);
constexpr size_t DRAIN_BYTES = 1024 * 1024;
// A large answer (the web game's files, megabytes) gets longer than the request deadline to be
// written: the deadline plus its size at this rate, the slowest reader that is kept.
constexpr size_t MIN_WRITE_BYTES_PER_SECOND = 32 * 1024;

std::chrono::milliseconds WriteDeadline(std::chrono::seconds requestTimeout, size_t bytes) {
  return requestTimeout + std::chrono::milliseconds(bytes * 1000 / MIN_WRITE_BYTES_PER_SECOND);
}
// How long a closing WebSocket may take to write what is queued and hear the client's close answer;
// then its socket is closed (a client that stopped reading cannot hold a connection open).
constexpr auto WEBSOCKET_CLOSE_GRACE = std::chrono::seconds(3);
// What a WebSocket connection reads first of each message: a chip's event fits, a waiting
// connection holds no more.
constexpr size_t WEBSOCKET_FIRST_READ_BYTES = 256;
// Control frames (pings and pongs) a client may send in a second; the stream answers every ping by
// itself, out of the services' rate limit, so a flood of them is cut here (close 1008).
constexpr int WEBSOCKET_CONTROL_FRAMES_PER_SECOND = 20;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target: the query cut off, %XX decoded (as the routes are matched).
std::string DecodePath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string path;
  path.reserve(target.size());
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      int high = HexValue(target[i + 1]);
      int low = HexValue(target[i + 2]);
      if (high >= 0 && low >= 0) {
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    path.push_back(target[i]);
  }
  return path;
}

// A request the parser refused (as opposed to a client that went away or ran out of time).
bool IsMalformed(const beast::error_code& ec) {
  if (!ec || ec.category() != beast::http::make_error_code(http::error::bad_target).category()) return false;
  return ec != http::error::end_of_stream && ec != http::error::partial_message;
}

std::string ErrorBody(const ApiError& error) { return error.ToJson().dump(); }

void RaiseOpenFileLimit(int connections) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(connections) + 256;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    Log::Warning("the open-file limit (" + std::to_string(limit.rlim_cur) + ") is below --max-connections");
  }
}

// A WebSocket connection. The stream lives here, shared by the coroutine that reads it and the
// handlers of its writes, so that whichever finishes last frees it. The public methods post to the
// connection's loop; everything else runs on that loop's thread.
class SocketLink final : public WebSocketLink, public std::enable_shared_from_this<SocketLink> {
 public:
  SocketLink(uint64_t id, std::string address, beast::tcp_stream stream)
      : WebSocketLink(id, std::move(address)),
        ws(std::move(stream)),
        _closeTimer(ws.get_executor()),
        _endedSignal(ws.get_executor(), Clock::time_point::max()) {}

  void Send(std::string bytes) override {
    _unsent.fetch_add(bytes.size());
    asio::post(ws.get_executor(),
               [self = shared_from_this(), bytes = std::move(bytes)]() mutable { self->Queue(std::move(bytes)); });
  }
  size_t UnsentBytes() const override { return _unsent.load(); }
  void DropQueued() override {
    asio::post(ws.get_executor(), [self = shared_from_this()] { self->DropWaiting(); });
  }
  void Close() override {
    asio::post(ws.get_executor(), [self = shared_from_this()] { self->BeginClose(websocket::close_code::normal); });
  }

  // Writes what is queued, then the close frame; cuts the socket if that has not ended within the grace.
  void BeginClose(websocket::close_code code) {
    if (_closeWanted || _finished) return;
    _closeWanted = true;
    _closeCode = code;
    ArmGrace();
    if (!_writing) WriteNext();
  }

  // The reading side stopped at a message it cannot read past: waits (without reading) for the
  // service's answer and close, which end with the close handshake or the grace's cut.
  asio::awaitable<void> AwaitClosing() {
    if (_ended) co_return;
    if (!_closeWanted) ArmGrace();
    co_await _endedSignal.async_wait(AS_TUPLE);
  }

  // The reading side has ended: nothing more goes out, and the socket is closed.
  void Finish() {
    _finished = true;
    DropWaiting();
    _closeTimer.cancel();
    Cut();
  }

  websocket::stream<beast::tcp_stream> ws;

 private:
  void ArmGrace() {
    _closeTimer.expires_after(WEBSOCKET_CLOSE_GRACE);
    _closeTimer.async_wait([self = shared_from_this()](const beast::error_code& ec) {
      if (!ec) self->Cut();
    });
  }

  void Cut() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
    End();
  }

  void End() {
    _ended = true;
    _endedSignal.cancel();
  }

  void Queue(std::string bytes) {
    if (_closeWanted || _finished) {
      _unsent.fetch_sub(bytes.size());
      return;
    }
    _queue.push_back(std::move(bytes));
    if (!_writing) WriteNext();
  }

  // NOTE: while a write is under way the front message is its buffer: it stays.
  void DropWaiting() {
    const size_t keep = _writing && !_closeSent ? 1 : 0;
    while (_queue.size() > keep) {
      _unsent.fetch_sub(_queue.back().size());
      _queue.pop_back();
    }
  }

  void WriteNext() {
    if (_finished) return;
    if (_queue.empty()) {
      if (_closeWanted && !_closeSent) {
        _closeSent = true;
        _writing = true;
        // The reading coroutine sees the client's answer and ends the connection.
        ws.async_close(_closeCode, [self = shared_from_this()](const beast::error_code&) {
          self->_writing = false;
          self->End();
        });
      }
      return;
    }
    _writing = true;
    ws.async_write(asio::buffer(_queue.front()), [self = shared_from_this()](const beast::error_code& ec, size_t) {
      self->_writing = false;
      self->_unsent.fetch_sub(self->_queue.front().size());
      self->_queue.pop_front();
      if (ec) {
        self->_closeWanted = self->_closeSent = true;  // the connection is broken: the read fails too
        self->DropWaiting();
        return;
      }
      self->WriteNext();
    });
  }

  asio::steady_timer _closeTimer;
  asio::steady_timer _endedSignal;  // never expires: cancelled when the connection has closed or was cut
  bool _ended = false;
  std::deque<std::string> _queue;
  std::atomic<size_t> _unsent{0};
  bool _writing = false;
  bool _closeWanted = false;
  bool _closeSent = false;
  bool _finished = false;
  websocket::close_code _closeCode = websocket::close_code::normal;
};
}  // namespace

std::string EscapeForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A worker pool whose threads each have their own queue. A connection's requests go to the worker
// that answered its previous one while that worker is free, else to the least loaded one: with every
// request on whichever thread was free, a leaderboard read (SQLite walking its index) ran at half the
// speed, its caches cold on another core.
class WorkerSet {
 public:
  struct Worker {
    asio::thread_pool thread{1};
    std::atomic<int> load{0};  // jobs queued or running
  };

  explicit WorkerSet(int count) {
    for (int i = 0; i < count; ++i) _workers.push_back(std::make_unique<Worker>());
  }

  // `preferred`: the connection's last worker, or -1; set to the one picked. Counts the job in.
  Worker& Pick(int& preferred) {
    const int count = static_cast<int>(_workers.size());
    if (preferred < 0 || preferred >= count || _workers[static_cast<size_t>(preferred)]->load.load() > 0) {
      int first = static_cast<int>(_next.fetch_add(1) % static_cast<unsigned>(count));
      int best = first;
      for (int step = 0; step < count; ++step) {
        int candidate = (first + step) % count;
        int load = _workers[static_cast<size_t>(candidate)]->load.load();
        if (load < _workers[static_cast<size_t>(best)]->load.load()) best = candidate;
        if (load == 0) {
          best = candidate;
          break;
        }
      }
      preferred = best;
    }
    Worker& worker = *_workers[static_cast<size_t>(preferred)];
    ++worker.load;
    return worker;
  }

  void Join() {
    for (auto& worker : _workers) worker->thread.join();
  }

 private:
  std::vector<std::unique_ptr<Worker>> _workers;
  std::atomic<unsigned> _next{0};
};

class HttpServer::Impl {
  struct IdleEntry;
  struct Connection : std::enable_shared_from_this<Connection> {
    // Closed: the session has ended and the connection is about to be forgotten.
    enum class State { Idle, Arriving, Answering, WebSocket, Closed };
    beast::tcp_stream* stream = nullptr;  // set when its session starts
    State state = State::Idle;  // Idle: before the first byte of a request
    SocketLink* link = nullptr;  // while State::WebSocket
    bool listed = false;  // in its loop's idle list (guarded by the loop's idleMutex)
    std::list<IdleEntry>::iterator idleEntry{};  // while listed
    // Closed to make room (set by the accepting thread): it ends after the answer under way, if any.
    std::atomic<bool> evicted{false};
  };
  // A connection waiting for the first byte of a request (or for its session to start), since `since`.
  struct IdleEntry {
    std::shared_ptr<Connection> connection;
    Clock::time_point since;
  };

  // One event loop: an io_context, its thread and its connections (touched on that thread only).
  struct Loop {
    asio::io_context io{1};
    // Keeps run() going while the loop has no connection yet; Stop() ends it with io.stop().
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::unordered_set<Connection*> connections;
    int answering = 0;  // connections whose complete request is being answered
    asio::steady_timer arrivalGrace{io};  // at Stop(): the end of the grace for requests arriving
    // The loop's idle connections, oldest first. The accepting thread takes the oldest of all loops
    // from here when the server is full.
    std::mutex idleMutex;
    std::list<IdleEntry> idle;
  };

  static void SetState(Loop& loop, Connection& connection, Connection::State state) {
    const bool was = connection.state == Connection::State::Answering;
    const bool is = state == Connection::State::Answering;
    loop.answering += static_cast<int>(is) - static_cast<int>(was);
    const bool idle = state == Connection::State::Idle;
    // NOTE: a connection starts Idle, listed by the accept; `listed` is read under the lock only.
    if (idle != (connection.state == Connection::State::Idle)) {
      std::lock_guard<std::mutex> lock(loop.idleMutex);
      if (connection.listed && !idle) {
        loop.idle.erase(connection.idleEntry);
        connection.listed = false;
      } else if (!connection.listed && idle && !connection.evicted) {
        connection.idleEntry = loop.idle.insert(loop.idle.end(), {connection.shared_from_this(), Clock::now()});
        connection.listed = true;
      }
    }
    connection.state = state;
  }

  // On the accepting thread, with the server full: picks the connection idle the longest of all loops,
  // takes it off its list and has its loop close it. False when no connection is idle.
  // NOTE: the connection may have left Idle (or ended, or not started yet) before its loop runs the
  // close: the loop closes it if it is still waiting for a request or one is arriving, and otherwise
  // lets the answer under way finish first (a session not started yet ends at once); so every
  // eviction frees its place within a request's time.
  bool EvictOldestIdle() {
    Loop* oldest = nullptr;
    Clock::time_point since = Clock::time_point::max();
    for (auto& loop : _loops) {
      std::lock_guard<std::mutex> lock(loop->idleMutex);
      if (!loop->idle.empty() && loop->idle.front().since < since) {
        since = loop->idle.front().since;
        oldest = loop.get();
      }
    }
    if (!oldest) return false;
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard<std::mutex> lock(oldest->idleMutex);
      if (oldest->idle.empty()) return false;  // its loop took it off meanwhile: the next accept tries again
      connection = std::move(oldest->idle.front().connection);
      oldest->idle.pop_front();
      connection->listed = false;
      connection->evicted = true;  // counted in _evicting until its session ends
    }
    ++_evicting;
    ++_evicted;
    if ((_evicted & (_evicted - 1)) == 0) {  // 1, 2, 4, 8, ...
      Log::Info("closed idle connections to make room: " + std::to_string(_evicted) + " so far");
    }
    asio::post(oldest->io, [connection = std::move(connection)] {
      const Connection::State state = connection->state;
      if (connection->stream && (state == Connection::State::Idle || state == Connection::State::Arriving)) {
        beast::error_code ignored;
        connection->stream->socket().close(ignored);
      }
    });
    return true;
  }

 public:
  Impl(HttpServerOptions options, Handler handler, PoolChooser choosePool)
      : _options(std::move(options)),
        _handler(std::move(handler)),
        _choosePool(std::move(choosePool)),
        _loops(MakeLoops(_options.ioThreads)),
        _acceptor(_loops[0]->io),
        _readPool(_options.readThreads),
        _writePool(_options.writeThreads) {}

  static std::vector<std::unique_ptr<Loop>> MakeLoops(int count) {
    std::vector<std::unique_ptr<Loop>> loops;
    for (int i = 0; i < std::max(count, 1); ++i) loops.push_back(std::make_unique<Loop>());
    return loops;
  }

  bool Listen(std::string* error) {
    RaiseOpenFileLimit(_options.maxConnections);
    beast::error_code ec;
    auto address = asio::ip::make_address(_options.host, ec);
    if (ec) {
      // A host name: resolve it once.
      tcp::resolver resolver(_loops[0]->io);
      auto results = resolver.resolve(_options.host, std::to_string(_options.port), ec);
      if (ec || results.empty()) {
        *error = "cannot resolve " + _options.host;
        return false;
      }
      address = results.begin()->endpoint().address();
    }
    tcp::endpoint endpoint(address, static_cast<unsigned short>(_options.port));
    _acceptor.open(endpoint.protocol(), ec);
    if (!ec) _acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) _acceptor.bind(endpoint, ec);
    if (!ec) _acceptor.listen(_options.listenBacklog, ec);
    if (ec) {
      *error = "cannot listen on " + _options.host + ":" + std::to_string(_options.port) + ": " + ec.message();
      return false;
    }
    _port = _acceptor.local_endpoint().port();
    return true;
  }

  int port() const { return _port; }

  void AddWebSocketRoute(std::string path, WebSocketEndpoint& endpoint) {
    _webSocketRoutes[std::move(path)] = &endpoint;
  }

  void Start() {
    asio::co_spawn(_loops[0]->io, Accept(), asio::detached);
    for (auto& loop : _loops) _ioThreads.emplace_back([&io = loop->io] { io.run(); });
  }

  void Stop() {
    if (_ioThreads.empty()) return;
    _stopping = true;
    asio::post(_loops[0]->io, [this] {
      beast::error_code ignored;
      _acceptor.close(ignored);
    });
    for (auto& loop : _loops) asio::post(loop->io, [this, &loop = *loop] { BeginStop(loop); });
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _drained.wait_for(lock, _options.stopGrace, [this] { return _open == 0; });
    }
    for (auto& loop : _loops) loop->io.stop();
    for (std::thread& thread : _ioThreads) thread.join();
    _ioThreads.clear();
    // NOTE: the pools finish the handlers already queued; their answers are posted to the stopped
    // io_context and dropped with it.
    _readPool.Join();
    _writePool.Join();
  }

 private:
  // NOTE: runs on the loop's thread, like every change of a connection's state.
  void BeginStop(Loop& loop) {
    CloseConnections(loop, Connection::State::Idle);
    for (Connection* connection : loop.connections) {
      if (connection->link) connection->link->BeginClose(websocket::close_code::going_away);
    }
    loop.arrivalGrace.expires_after(_options.stopArrivalGrace);
    loop.arrivalGrace.async_wait([this, &loop](const beast::error_code& ec) {
      if (!ec) CloseConnections(loop, Connection::State::Arriving);
    });
  }

  static void CloseConnections(Loop& loop, Connection::State state) {
    beast::error_code ignored;
    for (Connection* connection : loop.connections) {
      if (connection->state == state) connection->stream->socket().close(ignored);
    }
  }

  asio::awaitable<void> Accept() {
    while (!_stopping) {
      // The connections go round the event loops.
      Loop& loop = *_loops[_nextLoop++ % _loops.size()];
      auto [ec, socket] = co_await _acceptor.async_accept(loop.io, AS_TUPLE);
      if (_stopping) co_return;
      if (ec) {
        if (ec == asio::error::operation_aborted) co_return;
        // Out of file descriptors or the like: back off a little instead of spinning.
        Log::Warning("accept: " + ec.message());
        asio::steady_timer pause(_loops[0]->io, std::chrono::milliseconds(50));
        co_await pause.async_wait(AS_TUPLE);
        continue;
      }
      beast::error_code endpointError;
      tcp::endpoint remote = socket.remote_endpoint(endpointError);
      if (endpointError) continue;
      std::string address = remote.address().to_string();
      std::unique_lock<std::mutex> lock(_mutex);
      int& fromAddress = _perAddress[address];
      // A full server makes room by closing the connection idle the longest (see the header): idle
      // connections held from many addresses cannot keep a new client out.
      if (fromAddress >= _options.maxConnectionsPerAddress ||
          (_open - _evicting >= _options.maxConnections && !EvictOldestIdle())) {
        if (fromAddress == 0) _perAddress.erase(address);
        ++_refused;
        if ((_refused & (_refused - 1)) == 0) {  // 1, 2, 4, 8, ...: the log stays short under a flood
          Log::Warning("refused connections over the limits: " + std::to_string(_refused) + " so far");
        }
        continue;  // the socket closes here
      }
      ++fromAddress;
      ++_open;
      lock.unlock();
      socket.set_option(tcp::no_delay(true), endpointError);
      // Idle from the accept on, so that the oldest goes first even before its session has started.
      auto connection = std::make_shared<Connection>();
      {
        std::lock_guard<std::mutex> idleLock(loop.idleMutex);
        connection->idleEntry = loop.idle.insert(loop.idle.end(), {connection, Clock::now()});
        connection->listed = true;
      }
      asio::co_spawn(loop.io, Session(loop, std::move(connection), std::move(socket), std::move(address)),
                     asio::detached);
    }
  }

  // Runs the handler and resumes on the I/O thread with the answer. A read runs right here on the
  // loop when no other request of the loop is being answered: the answer then needs no hand-off to a
  // worker and back (two thread wake-ups, measured at 50-160 us each on a loaded machine), and what
  // waits for the loop meanwhile is at most the bytes of requests still arriving (a slow client's
  // header, the next request of an idle one) for the length of one read. Otherwise, and for every
  // write (which may wait seconds for the database's lock), the handler runs on its pool.
  // NOTE: everything the pool needs is in a named, shared object: GCC 12 destroys some temporaries
  // of a co_await expression twice, and the request must outlive the suspension anyway.
  // `lastWorkers` (read, write) are the connection's.
  asio::awaitable<HttpResponse> Answer(Loop& loop, std::shared_ptr<const HttpRequest> request, int* lastWorkers) {
    const WorkerPool pool = _choosePool(request->path);
    const bool read = pool != WorkerPool::Write;
    if (pool == WorkerPool::Read && loop.answering == 1) co_return _handler(*request);
    WorkerSet::Worker& worker = (read ? _readPool : _writePool).Pick(lastWorkers[read ? 0 : 1]);
    auto initiate = [this, &worker, request](auto completion) {
      asio::post(worker.thread, [this, &worker, request, completion = std::move(completion)]() mutable {
        auto response = std::make_shared<HttpResponse>(_handler(*request));
        --worker.load;
        auto executor = asio::get_associated_executor(completion);
        asio::post(executor, [response, completion = std::move(completion)]() mutable {
          std::move(completion)(std::move(*response));
        });
      });
    };
    HttpResponse response = co_await asio::async_initiate<decltype(asio::use_awaitable), void(HttpResponse)>(
        initiate, asio::use_awaitable);
    co_return response;
  }

  void LogRequest(std::string_view method, std::string_view path, const HttpResponse& response,
                  Clock::time_point start) {
    if (_options.onAnswered) _options.onAnswered(path, response.status, Clock::now() - start);
    if (Log::GetLevel() > LogLevel::Info) return;
    std::string line = EscapeForLog(method) + " " + EscapeForLog(path) + " " + std::to_string(response.status);
    if (response.errorCode != 0) line += " code=" + std::to_string(response.errorCode);
    if (!response.playerId.empty()) line += " player=" + EscapeForLog(response.playerId);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    char duration[32];
    std::snprintf(duration, sizeof(duration), "%.2f", static_cast<double>(micros) / 1000.0);
    line += " " + std::string(duration) + "ms";
    std::vector<LogField> fields = {{"method", std::string(method)}, {"path", std::string(path)},
                                    {"status", std::to_string(response.status), LogField::NUMBER}};
    if (response.errorCode != 0) fields.push_back({"code", std::to_string(response.errorCode), LogField::NUMBER});
    if (!response.playerId.empty()) fields.push_back({"player", response.playerId});
    fields.push_back({"ms", duration, LogField::NUMBER});
    Log::Write(LogLevel::Info, line, fields);
  }

  // Answers an error the transport found itself (a body over the cap, a malformed request) and
  // closes the connection.
  asio::awaitable<void> RefuseAndClose(beast::tcp_stream& stream, const ApiError& error, std::string_view method,
                                       std::string_view path, Clock::time_point start) {
    HttpResponse refusal;
    refusal.status = error.httpStatus;
    refusal.body = ErrorBody(error);
    refusal.errorCode = error.code;
    LogRequest(method, path.empty() ? "-" : path, refusal, start);
    http::response<http::string_body> response{static_cast<http::status>(error.httpStatus), 11};
    response.set(http::field::content_type, "application/json");
    response.keep_alive(false);
    response.body() = std::move(refusal.body);
    response.prepare_payload();
    stream.expires_after(std::chrono::seconds(_options.requestTimeoutSeconds));
    auto [writeError, written] = co_await http::async_write(stream, response, AS_TUPLE);
    if (writeError) co_return;
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.expires_after(DRAIN_TIME);
    std::vector<char> sink(64 * 1024);
    for (size_t drained = 0; drained < DRAIN_BYTES && !_stopping;) {
      auto [readError, n] = co_await stream.async_read_some(asio::buffer(sink), AS_TUPLE);
      if (readError) break;
      drained += n;
    }
  }

  // An upgrade request on a WebSocket route: the handshake, then the connection's messages to the
  // endpoint until it closes. The connection keeps its place in the caps until it ends.
  asio::awaitable<void> ServeWebSocket(Loop& loop, Connection& self, beast::tcp_stream& stream,
                                       http::request<http::string_body> request, std::string address,
                                       WebSocketEndpoint& endpoint, Clock::time_point start) {
    const std::string path = DecodePath(std::string_view(request.target().data(), request.target().size()));
    stream.expires_never();  // the WebSocket stream keeps its own time limits
    auto link = std::make_shared<SocketLink>(_nextLinkId.fetch_add(1), std::move(address), std::move(stream));
    websocket::stream<beast::tcp_stream>& ws = link->ws;
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = std::chrono::seconds(_options.requestTimeoutSeconds);  // the opening and the closing
    limits.idle_timeout = websocket::stream_base::none();  // the service decides how long a client may be silent
    limits.keep_alive_pings = false;
    ws.set_option(limits);
    // NOTE: no limit of the stream's own: past it the stream would close (1009) before the service
    // could answer. The loop below refuses a message from its frame header instead.
    ws.read_message_max(0);
    ws.binary(true);
    // The answer names no library version (the HTTP answers name no server at all).
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "fourinarow-server"); }));
    // NOTE: runs inside the read below, on this loop; the link outlives it.
    ws.control_callback([link = link.get(), windowStart = Clock::now(), frames = 0](
                            websocket::frame_type kind, beast::string_view) mutable {
      if (kind == websocket::frame_type::close) return;
      const Clock::time_point now = Clock::now();
      if (now - windowStart >= std::chrono::seconds(1)) {
        windowStart = now;
        frames = 0;
      }
      if (++frames == WEBSOCKET_CONTROL_FRAMES_PER_SECOND + 1) {
        Log::Warning("websocket: connection " + std::to_string(link->id()) + " cut: a flood of control frames");
        link->BeginClose(websocket::close_code::policy_error);
      }
    });
    self.stream = &beast::get_lowest_layer(ws);  // a stop during the handshake closes this one
    // NOTE: bytes a client sent after its upgrade request and before the answer would be lost here;
    // a client waits for the 101 (RFC 6455, 4.1).
    auto [acceptError] = co_await ws.async_accept(request, AS_TUPLE);
    HttpResponse upgraded;
    upgraded.status = acceptError ? 400 : 101;
    LogRequest("GET", path, upgraded, start);
    if (acceptError) co_return;
    self.link = link.get();
    SetState(loop, self, Connection::State::WebSocket);
    if (_stopping) link->BeginClose(websocket::close_code::going_away);
    endpoint.OnOpen(link);
    const size_t maxBytes = endpoint.MaxMessageBytes();
    // NOTE: read into directly: a message's first read is small (a waiting connection holds little),
    // the rest of it takes what its frame header announced.
    std::string message;
    while (true) {
      const size_t before = message.size();
      const size_t room = before == 0 ? std::min(WEBSOCKET_FIRST_READ_BYTES, maxBytes + 1) : maxBytes + 1 - before;
      message.resize(before + room);
      auto [readError, n] = co_await ws.async_read_some(asio::buffer(message.data() + before, room), AS_TUPLE);
      message.resize(before + n);
      if (readError) break;
      const bool done = ws.is_message_done();
      // Within a frame, read_size_hint(1) is what its header says remains of it: a message announced
      // larger than the limit is refused at its first bytes, and the rest is never read.
      const size_t announced = message.size() + (done ? 0 : ws.read_size_hint(1));
      if (announced > maxBytes) {
        endpoint.OnMessage(*link, WebSocketMessage::TooLarge, {});
        co_await link->AwaitClosing();
        break;
      }
      if (!done) continue;
      endpoint.OnMessage(*link, ws.got_text() ? WebSocketMessage::Text : WebSocketMessage::Binary, std::move(message));
      message = std::string();
    }
    link->Finish();
    self.link = nullptr;
    endpoint.OnClosed(*link);
  }

  asio::awaitable<void> Session(Loop& loop, std::shared_ptr<Connection> connection, tcp::socket socket,
                                std::string address) {
    beast::tcp_stream stream(std::move(socket));
    Connection& self = *connection;
    self.stream = &stream;
    loop.connections.insert(&self);
    beast::flat_buffer buffer;
    int lastWorkers[2] = {-1, -1};
    const auto requestTimeout = std::chrono::seconds(_options.requestTimeoutSeconds);
    while (!_stopping && !self.evicted) {
      // Idle until the first byte of the next request (unless it came with the previous one).
      if (buffer.size() == 0) {
        SetState(loop, self, Connection::State::Idle);
        stream.expires_after(std::chrono::seconds(_options.idleTimeoutSeconds));
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), AS_TUPLE);
        if (ec) break;
        buffer.commit(n);
      }
      // A request under way: a stop from here on lets it arrive whole within its grace.
      SetState(loop, self, Connection::State::Arriving);
      // From the first byte on, the whole request has one deadline however slowly it trickles in.
      const Clock::time_point start = Clock::now();
      stream.expires_after(requestTimeout);
      http::request_parser<http::string_body> parser;
      parser.header_limit(HEADER_LIMIT_BYTES);
      parser.body_limit(_options.maxBodyBytes);
      auto [headerError, headerBytes] = co_await http::async_read_header(stream, buffer, parser, AS_TUPLE);
      beast::error_code ec = headerError;
      if (!ec) {
        const auto& header = parser.get();
        if (beast::iequals(header[http::field::expect], "100-continue")) {
          http::response<http::empty_body> proceed{http::status::continue_, 11};
          auto [continueError, continueBytes] = co_await http::async_write(stream, proceed, AS_TUPLE);
          ec = continueError;
        }
      }
      if (!ec) {
        auto [bodyError, bodyBytes] = co_await http::async_read(stream, buffer, parser, AS_TUPLE);
        ec = bodyError;
      }
      if (ec == http::error::body_limit) {
        const auto& header = parser.get();
        ApiError error = ApiError::InvalidRequest("the body is too large: at most " +
                                                  std::to_string(_options.maxBodyBytes) + " bytes of JSON");
        error.httpStatus = 413;
        std::string method(header.method_string());
        std::string path = DecodePath(std::string_view(header.target().data(), header.target().size()));
        co_await RefuseAndClose(stream, error, method, path, start);
        break;
      }
      if (IsMalformed(ec)) {
        ApiError error = ApiError::InvalidRequest("malformed request");
        co_await RefuseAndClose(stream, error, "-", "-", start);
        break;
      }
      if (ec) break;  // time-out, a client gone, or the stop

      http::request<http::string_body> request = parser.release();
      auto call = std::make_shared<HttpRequest>();
      call->method = std::string(request.method_string());
      call->path = DecodePath(std::string_view(request.target().data(), request.target().size()));
      call->authorization = std::string(request[http::field::authorization]);
      call->acceptEncoding = std::string(request[http::field::accept_encoding]);
      call->ifNoneMatch = std::string(request[http::field::if_none_match]);
      call->body = std::move(request.body());
      call->remoteAddress = address;
      const bool keepAlive = request.keep_alive();
      const unsigned version = request.version();
      std::string method = call->method;
      std::string path = call->path;

      auto webSocketRoute = _webSocketRoutes.find(path);
      const bool webSocketPath = webSocketRoute != _webSocketRoutes.end();
      if (webSocketPath && websocket::is_upgrade(request)) {
        buffer = beast::flat_buffer();  // the HTTP reads are over: its memory goes for the connection's life
        co_await ServeWebSocket(loop, self, stream, std::move(request), address, *webSocketRoute->second, start);
        self.stream = &stream;
        break;
      }
      SetState(loop, self, Connection::State::Answering);
      HttpResponse answer;
      if (webSocketPath) {
        ApiError error = ApiError::InvalidRequest("this path takes WebSocket connections only: a GET with "
                                                  "\"Connection: Upgrade\" and \"Upgrade: websocket\"");
        error.httpStatus = 426;
        answer.status = error.httpStatus;
        answer.body = ErrorBody(error);
        answer.errorCode = error.code;
      } else {
        answer = co_await Answer(loop, call, lastWorkers);
      }
      LogRequest(method, path, answer, start);
      // NOTE: the body is written from `answer` (or the cache's bytes it shares), which outlives the write.
      const std::string& payload = answer.sharedBody ? *answer.sharedBody : answer.body;
      http::response<http::buffer_body> response{static_cast<http::status>(answer.status), version};
      response.set(http::field::content_type, answer.contentType.empty() ? "application/json" : answer.contentType);
      if (webSocketPath) response.set(http::field::upgrade, "websocket");
      if (answer.retryAfterSeconds > 0) response.set(http::field::retry_after, std::to_string(answer.retryAfterSeconds));
      for (const auto& [name, value] : answer.headers) response.set(name, value);
      response.keep_alive(keepAlive && !_stopping && !self.evicted);
      const bool bodyless = answer.status == 304 || answer.status == 204 || answer.status < 200;
      if (!bodyless) response.content_length(payload.size());
      const bool sendBody = !bodyless && method != "HEAD" && !payload.empty();
      // The writer only reads the bytes it is given.
      response.body().data = sendBody ? const_cast<char*>(payload.data()) : nullptr;
      response.body().size = sendBody ? payload.size() : 0;
      response.body().more = false;
      stream.expires_after(WriteDeadline(requestTimeout, sendBody ? payload.size() : 0));
      auto [writeError, written] = co_await http::async_write(stream, response, AS_TUPLE);
      if (writeError || !response.keep_alive()) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
    SetState(loop, self, Connection::State::Closed);
    self.stream = nullptr;
    loop.connections.erase(&self);
    bool evicted = false;
    {
      std::lock_guard<std::mutex> lock(loop.idleMutex);  // after the accepting thread's last look at it
      evicted = self.evicted;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (evicted) --_evicting;
    if (--_perAddress[address] <= 0) _perAddress.erase(address);
    if (--_open == 0 && _stopping) _drained.notify_all();
  }

  HttpServerOptions _options;
  Handler _handler;
  PoolChooser _choosePool;
  std::vector<std::unique_ptr<Loop>> _loops;
  tcp::acceptor _acceptor;
  size_t _nextLoop = 0;  // on the first loop's thread
  std::unordered_map<std::string, WebSocketEndpoint*> _webSocketRoutes;  // set before Start
  std::atomic<uint64_t> _nextLinkId{1};
  WorkerSet _readPool;
  WorkerSet _writePool;
  std::vector<std::thread> _ioThreads;
  int _port = 0;

  // Touched by the I/O thread only.
  std::atomic<bool> _stopping{false};
  std::mutex _mutex;  // guards what follows
  std::condition_variable _drained;  // _open reached 0 while stopping
  int _open = 0;  // counted from the accept on
  std::unordered_map<std::string, int> _perAddress;
  int _evicting = 0;  // connections closed to make room whose sessions have not ended yet
  uint64_t _refused = 0;
  uint64_t _evicted = 0;
};

HttpServer::HttpServer(HttpServerOptions options, Handler handler, PoolChooser choosePool)
    : _impl(std::make_unique<Impl>(std::move(options), std::move(handler), std::move(choosePool))) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Listen(std::string* error) { return _impl->Listen(error); }
int HttpServer::port() const { return _impl->port(); }
void HttpServer::AddWebSocketRoute(std::string path, WebSocketEndpoint& endpoint) {
  _impl->AddWebSocketRoute(std::move(path), endpoint);
}
void HttpServer::Start() { _impl->Start(); }
void HttpServer::Stop() { _impl->Stop(); }

}  // namespace fourinarow::server
