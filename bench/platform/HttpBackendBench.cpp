// The game's HTTP on the desktop, against an in-process cpp-httplib server on loopback that answers
// every POST with {} (kept alive for up to 10,000 requests, so the client's own connection handling
// shows): HttpBackend's round trip one request at a time and a burst of 64 queued at once, each
// counted until its callback ran from the main-thread queue; and the bare DesktopHttpClient's round
// trip over one kept-alive connection and over a connection each.
//
//   build/bin/http_backend_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <thread>

#include "platform/MainThreadQueue.h"
#include "platform/http/DesktopHttpClient.h"
#include "platform/http/HttpBackend.h"

namespace fourinarow {
namespace {

class LoopbackServer {
 public:
  LoopbackServer() {
    _server.set_keep_alive_max_count(10000);
    _server.set_tcp_nodelay(true);  // its header and body are two writes: without it Nagle holds the body
    _server.Post(".*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{}", "application/json");
    });
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    while (!_server.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    _server.stop();
    _thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }

 private:
  httplib::Server _server;
  int _port = 0;
  std::thread _thread;
};

// Runs the main-thread queue until `count` reaches `target`.
void PumpUntil(const int& count, int target) {
  while (count < target) {
    MainThreadQueue::RunPending();
    std::this_thread::yield();
  }
}

void BM_BackendRoundTrip(benchmark::State& state) {
  LoopbackServer server;
  HttpBackend backend({.serverUrl = server.Url(), .titleId = "BENCH"});
  const int burst = static_cast<int>(state.range(0));
  int done = 0;
  for (auto _ : state) {
    int target = done + burst;
    for (int i = 0; i < burst; ++i) {
      backend.WriteEvent("Bench", {}, [&] { ++done; }, [&](const BackendError&) { ++done; });
    }
    PumpUntil(done, target);
  }
  state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_BackendRoundTrip)->Arg(1)->Arg(64)->UseRealTime();

void BM_ClientRoundTrip(benchmark::State& state) {
  LoopbackServer server;
  const auto connection = state.range(0) ? HttpConnection::KeptAlive : HttpConnection::PerRequest;
  DesktopHttpClient http({.connection = connection, .deliver = MainThreadQueue::Post});
  const std::string url = server.Url() + "/bench";
  int done = 0;
  for (auto _ : state) {
    http.Request({.method = "POST", .url = url, .body = "{}", .headers = {{"Content-Type", "application/json"}}},
                 [&](const HttpAnswer&) { ++done; });
    PumpUntil(done, done + 1);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "kept alive" : "a connection each");
}
BENCHMARK(BM_ClientRoundTrip)->Arg(1)->Arg(0)->UseRealTime();

}  // namespace
}  // namespace fourinarow

BENCHMARK_MAIN();
