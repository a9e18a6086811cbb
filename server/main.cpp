// fourinarow-server: the hosted services the game talks to, in one process. Today: the back end over
// HTTP (server/backend) on an SQLite file (server/storage), and the realtime rooms over ENet
// (server/realtime). Further services (chat, push, ads) start here beside them, sharing the storage and
// the session store.
//
//   fourinarow-server --http 127.0.0.1:7350 --db ~/.local/share/fourinarow/server.db
//   fourinarow-server admin set-title-data photongameversion 2
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "platform/Log.h"
#include "server/AdminCommands.h"
#include "server/ServerOptions.h"
#include "server/backend/BackendService.h"
#include "server/backend/Requests.h"
#include "server/realtime/RealtimeServer.h"
#include "server/storage/SessionStore.h"
#include "server/storage/SqliteStorage.h"

using namespace fourinarow;
using namespace fourinarow::server;

namespace {
constexpr int KEEP_ALIVE_MAX_REQUESTS = 1000;
constexpr int READ_TIMEOUT_SECONDS = 10;
// An idle kept-alive connection holds a worker thread, and a stop waits for it to time out.
constexpr int KEEP_ALIVE_TIMEOUT_SECONDS = 2;

Result<std::unique_ptr<SqliteStorage>> OpenStorage(const std::string& path) {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  if (error) return Status(StatusCode::IoError, "cannot create " + parent.string() + ": " + error.message());
  return SqliteStorage::Open({.path = path});
}

// Waits for SIGINT or SIGTERM (blocked in every thread) or for `done`.
void WaitForStopSignal(const std::atomic<bool>& done) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  timespec interval{0, 200 * 1000 * 1000};
  while (!done.load()) {
    int received = sigtimedwait(&signals, nullptr, &interval);
    if (received == SIGINT || received == SIGTERM) {
      Log::Info(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
      return;
    }
  }
}

int RunServer(const ServerOptions& options) {
  auto storage = OpenStorage(options.dbPath);
  if (!storage.ok()) {
    std::cerr << "fourinarow-server: " << storage.status().message() << "\n";
    return 1;
  }
  SessionStore sessions(**storage, SystemClock(), options.ticketTtlSeconds);
  if (Status purged = (*storage)->DeleteExpiredSessions(sessions.Now()); !purged.ok()) {
    Log::Warning("could not purge expired sessions: " + purged.message());
  }

  httplib::Server http;
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(KEEP_ALIVE_MAX_REQUESTS);
  http.set_keep_alive_timeout(KEEP_ALIVE_TIMEOUT_SECONDS);
  http.set_read_timeout(READ_TIMEOUT_SECONDS);
  http.set_payload_max_length(limits::MAX_BODY_BYTES);
  const int threads = options.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };

  // The realtime rooms start first, so that the first login answer can name their address.
  std::unique_ptr<realtime::RealtimeServer> rooms;
  if (!options.realtimeHost.empty()) {
    rooms = std::make_unique<realtime::RealtimeServer>(
        realtime::RealtimeOptions{.host = options.realtimeHost,
                                  .port = options.realtimePort,
                                  .publicHost = options.realtimePublicHost,
                                  .publicPort = options.realtimePublicPort,
                                  .maxCcu = static_cast<int>(options.maxCcu)},
        [&sessions](const std::string& ticket) { return sessions.Resolve(ticket); });
    if (Status started = rooms->Start(); !started.ok()) {
      std::cerr << "fourinarow-server: " << started.message() << "\n";
      return 1;
    }
    const std::vector<int>& ports = rooms->ports();
    Log::Info("realtime on " + options.realtimeHost + " UDP ports " + std::to_string(ports.front()) +
              (ports.size() > 1 ? " and " + std::to_string(ports.size() - 1) + " more" : std::string()));
  }
  BackendOptions backendOptions{.initialCoins = options.initialCoins,
                                .titleIds = options.titleIds,
                                .maxSessionsPerAccount = options.maxSessionsPerAccount,
                                .limits = {.loginsPerAddress = {options.loginsPerMinute, 60},
                                           .accountsPerAddress = {options.accountsPerHour, 60 * 60},
                                           .writesPerAccount = {options.writesPerMinute, 60},
                                           .eventsPerAccount = {options.eventsPerDay, 24 * 60 * 60}}};
  if (rooms) backendOptions.realtimeAddress = [&rooms] { return rooms->ChooseAddress(); };
  BackendService backend(**storage, sessions, std::move(backendOptions));
  backend.Register(http);

  int port = options.port;
  if (port == 0) {
    port = http.bind_to_any_port(options.host);
    if (port < 0) port = -1;
  } else if (!http.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "fourinarow-server: cannot listen on " << options.host << ":" << options.port << "\n";
    return 1;
  }
  std::cout << "listening on " << options.host << ":" << port << std::endl;
  Log::Info("database " + options.dbPath);

  std::atomic<bool> stopped{false};
  std::thread listener([&] {
    if (!http.listen_after_bind()) Log::Error("the HTTP server stopped unexpectedly");
    stopped = true;
  });
  WaitForStopSignal(stopped);
  http.stop();
  listener.join();
  if (rooms) rooms->Stop();
  Log::Info("stopped");
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  // Signals are taken by WaitForStopSignal; every thread started later inherits this mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  cli::Parsed<ServerOptions> parsed = ParseServerOptions(argc, argv, std::cout, std::cerr);
  if (!parsed.options) return parsed.exitStatus;
  const ServerOptions* options = &*parsed.options;
  Log::SetLevel(options->logLevel);
  if (options->admin) {
    auto storage = OpenStorage(options->dbPath);
    if (!storage.ok()) {
      std::cerr << "fourinarow-server: " << storage.status().message() << "\n";
      return 1;
    }
    return RunAdminCommand(**storage, options->adminArgs);
  }
  return RunServer(*options);
}
