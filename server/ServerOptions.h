// The command line of fourinarow-server: the server's options, and the operator's admin commands that
// act on the database file directly (also while a server runs on it).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Parsed.h"
#include "platform/Log.h"
#include "server/ServerLog.h"

namespace fourinarow::server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 7350;  // 0: any free port (the bound one is printed)
  std::string dbPath;  // empty until resolved: DefaultDatabasePath()
  int64_t ticketTtlSeconds = 24 * 60 * 60;
  int threads = 32;  // workers for the routes that write
  int readThreads = 16;  // workers for the routes that only read
  int ioThreads = 16;  // HTTP event loops
  int requestTimeoutSeconds = 10;  // from the first byte of a request to its last
  int idleTimeoutSeconds = 5;  // a kept-alive connection without a request
  // On SIGTERM: how long the running matches may play on before the node stops anyway.
  int drainSeconds = 60;
  int maxConnections = 4096;
  int maxConnectionsPerAddress = 64;
  int listenBacklog = 1024;
  int64_t initialCoins = 1000;
  // The title ids a login may name: the game's.
  std::vector<std::string> titleIds = {"4INAROW"};
  int64_t maxSessionsPerAccount = 10;
  // Rate limits (0: off): logins and new accounts per client address, writes and telemetry events
  // per account.
  int64_t loginsPerMinute = 60;
  int64_t accountsPerHour = 20;
  int64_t writesPerMinute = 120;
  int64_t eventsPerDay = 1000;
  LogLevel logLevel = LogLevel::Info;
  LogFormat logFormat = LogFormat::Text;
  // The realtime room service (UDP); an empty host (--realtime off) does not start it.
  std::string realtimeHost = "127.0.0.1";
  int realtimePort = 7351;  // 0: any free ports
  std::string realtimePublicHost;  // --realtime-public HOST[:PORT]: what the login answer names
  int realtimePublicPort = 0;
  int64_t maxCcu = 0;  // 0: unlimited
  // Both ENet services: places per address on each host, authenticated connections per player.
  // -1: the services' defaults; 0: no cap.
  int64_t peersPerAddress = -1;
  int64_t connectionsPerPlayer = -1;
  // The chat and presence service (UDP); an empty host (--chat off) does not start it, and the push
  // routes then answer 1123.
  std::string chatHost = "127.0.0.1";
  int chatPort = 7400;  // 0: any free ports
  int64_t pushTtlSeconds = 120;  // how long a push notification waits for its recipient
  // Several nodes: this node's number and the Redis they share (empty: this node alone). The URL may
  // hold a password: show it only through RedactedRedisUrl.
  int nodeId = 0;
  std::string redisUrl;
  // The web game: the folder served at / (empty: / and every path outside /v1 answer 404).
  std::string webDir;
  // GET /metrics (--metrics): on a listener of its own at metricsHost:metricsPort (port 0: a free
  // one, logged), on the main HTTP port (metricsOnHttp), or nowhere (the default: an empty host).
  std::string metricsHost;
  int metricsPort = 0;
  bool metricsOnHttp = false;

  bool admin = false;
  std::vector<std::string> adminArgs;  // the admin command and its arguments
};

// Parses argv (argv[0] is the program). --help goes to `out`, a fault (what is wrong, in one line)
// to `err`; then the options are absent and `exitStatus` is the program's.
cli::Parsed<ServerOptions> ParseServerOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// $XDG_DATA_HOME/fourinarow/server.db, else ~/.local/share/fourinarow/server.db.
std::string DefaultDatabasePath();

}  // namespace fourinarow::server
