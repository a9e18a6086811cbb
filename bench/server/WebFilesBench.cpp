// The web game's files: WebFiles::Answer in-process for a game-sized file (6 MiB of machine code,
// which compresses about as well as the game's wasm) as a gzip copy from the cache, as it is on disk,
// and as a 304; the first compression of a version; and the same file fetched over HTTP from the
// real fourinarow-server --web on loopback (kept-alive clients, the gzip copy as sent).
//
//   cmake --build build --target web_files_bench fourinarow-server
//   build/bin/web_files_bench --benchmark_min_time=2
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "server/web/WebFiles.h"
#include "support/ServerProcess.h"

namespace {
namespace fs = std::filesystem;
using fourinarow::server::HttpRequest;
using fourinarow::server::HttpResponse;
using fourinarow::server::web::WebFiles;
using fourinarow::testing::ServerProcess;
using fourinarow::testing::ServerProcessOptions;
using fourinarow::testing::TempDir;

constexpr size_t GAME_BYTES = 6 * 1024 * 1024;

// A folder with game.wasm, made once for the whole run.
struct Site {
  Site() {
    std::ifstream binary(ServerProcess::BinaryPath(), std::ios::binary);
    std::string bytes(GAME_BYTES, '\0');
    binary.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(binary.gcount()));
    fs::create_directories(root());
    std::ofstream(root() / "game.wasm", std::ios::binary) << bytes;
    std::ofstream(root() / "index.html") << "<!doctype html><title>game</title>";
  }
  fs::path root() const { return fs::path(dir.path()) / "site"; }
  TempDir dir;
};

Site& SharedSite() {
  static Site site;
  return site;
}

std::unique_ptr<WebFiles> OpenFiles() {
  auto opened = WebFiles::Open({.root = SharedSite().root().string()});
  if (!opened.ok()) std::abort();
  return std::move(*opened);
}

HttpRequest Get(const std::string& path, const std::string& acceptEncoding, const std::string& ifNoneMatch = {}) {
  HttpRequest request;
  request.method = "GET";
  request.path = path;
  request.acceptEncoding = acceptEncoding;
  request.ifNoneMatch = ifNoneMatch;
  return request;
}

size_t BodySize(const HttpResponse& response) {
  return response.sharedBody ? response.sharedBody->size() : response.body.size();
}

void BM_WebAnswerGzipCached(benchmark::State& state) {
  auto files = OpenFiles();
  files->Answer(Get("/game.wasm", "gzip"));  // the one compression
  size_t bytes = 0;
  for (auto _ : state) {
    HttpResponse answer = files->Answer(Get("/game.wasm", "gzip"));
    bytes = BodySize(answer);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["sent_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WebAnswerGzipCached)->Unit(benchmark::kMicrosecond);

void BM_WebAnswerIdentity(benchmark::State& state) {
  auto files = OpenFiles();
  for (auto _ : state) {
    HttpResponse answer = files->Answer(Get("/game.wasm", ""));
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_WebAnswerIdentity)->Unit(benchmark::kMicrosecond);

void BM_WebAnswerNotModified(benchmark::State& state) {
  auto files = OpenFiles();
  HttpResponse first = files->Answer(Get("/game.wasm", "gzip"));
  std::string etag;
  for (const auto& [name, value] : first.headers) {
    if (name == "ETag") etag = value;
  }
  for (auto _ : state) {
    HttpResponse answer = files->Answer(Get("/game.wasm", "gzip", etag));
    if (answer.status != 304) state.SkipWithError("not a 304");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_WebAnswerNotModified)->Unit(benchmark::kMicrosecond);

// A new version's first gzip request: the read and the compression.
void BM_WebFirstCompression(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto files = OpenFiles();
    state.ResumeTiming();
    HttpResponse answer = files->Answer(Get("/game.wasm", "gzip"));
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_WebFirstCompression)->Unit(benchmark::kMillisecond)->Iterations(5);

// One server for the whole run.
ServerProcess& SharedServer() {
  static std::unique_ptr<ServerProcess> server = [] {
    auto process = std::make_unique<ServerProcess>(ServerProcessOptions{
        .dbPath = {}, .extraArgs = {"--log-level", "warning", "--web", SharedSite().root().string()}});
    if (!process->Start()) std::abort();
    return process;
  }();
  return *server;
}

void BM_WebFetchGzipOverHttp(benchmark::State& state) {
  const int port = SharedServer().port();
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_decompress(false);
  const httplib::Headers headers = {{"Accept-Encoding", "gzip"}};
  size_t bytes = 0;
  for (auto _ : state) {
    auto reply = client.Get("/game.wasm", headers);
    if (!reply || reply->status != 200) {
      state.SkipWithError("no answer");
      break;
    }
    bytes += reply->body.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WebFetchGzipOverHttp)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(8)->UseRealTime();

// Over a raw kept-alive socket: a 304 has no body and no Content-Length, which cpp-httplib 0.11 reads
// as a body lasting until the connection closes.
void BM_WebRevalidateOverHttp(benchmark::State& state) {
  const int port = SharedServer().port();
  httplib::Client client("127.0.0.1", port);
  client.set_decompress(false);
  auto first = client.Get("/game.wasm", {{"Accept-Encoding", "gzip"}});
  if (!first) {
    state.SkipWithError("no answer");
    return;
  }
  const std::string request = "GET /game.wasm HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\nIf-None-Match: " +
                              first->get_header_value("ETag") + "\r\n\r\n";
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    state.SkipWithError("no connection");
    close(fd);
    return;
  }
  char buffer[4096];
  for (auto _ : state) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      state.SkipWithError("send failed");
      break;
    }
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    if (answer.compare(0, 12, "HTTP/1.1 304") != 0) {
      state.SkipWithError("not a 304");
      break;
    }
  }
  close(fd);
}
BENCHMARK(BM_WebRevalidateOverHttp)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
