// ServerOptions: the command line and its help text.
#include "server/ServerOptions.h"

#include <cstdlib>
#include <limits>

#include "cli/CommandLine.h"
#include "server/cluster/RedisClient.h"
#include "server/backend/Requests.h"

namespace fourinarow::server {
namespace {

// Turns the command line into a ServerOptions, or into an exit status when there is nothing to
// run. Small helpers parse addresses and log levels and register groups of options whose callbacks
// write straight into one ServerOptions. ParseServerOptions registers them all, runs the parser,
// and then settles what depends on several options together: the admin command, the default
// database path and the node number that Redis needs. A callback reports a bad value by returning
// its message and accepts a value by returning an empty string.
constexpr const char* DESCRIPTION =
    "The game's back end: accounts, player data, coins, statistics, leaderboards, friends,\n"
    "telemetry, title data and news, over HTTP with JSON bodies, the realtime rooms of online\n"
    "matches and the chat, presence and push service over ENet (see docs/PROTOCOL.md).";

// Shown in the footer of the main help and again in the help of the admin subcommand. Nothing in
// this file parses these words: the arguments reach adminArgs unread, so a command added or
// renamed elsewhere has to be changed here by hand.
constexpr const char* ADMIN_COMMANDS = R"(Admin commands (act on the database file, also while a server runs on it):
  set-title-data KEY VALUE   set a title-wide setting, e.g. photongameversion 2; the key
                             writePolicy holds what clients may write (docs/PROTOCOL.md)
  add-news TITLE BODY        publish a news item
  set-redirect JSON          suspend builds and send their players to another app, e.g.
                             '{"suspended":true,"forceupdate":true,"targetplaystoreid":"com.example.next",
                             "message":"Please update"}' (served by GET /v1/redirect)
  clear-redirect             nothing is suspended (the default)
  add-ad FORMAT IMAGE TITLE URL [--unit UNIT]
                             add a house ad (FORMAT banner, interstitial, rewarded or app-open;
                             IMAGE an image of the game's art; UNIT the one unit id or placement
                             name it serves, all of its format when left out)
  list-ads                   print every house ad with its impressions and clicks as JSON lines
  remove-ad AD_ID            remove a house ad
  ban PLAYER_ID              ban an account: its login fails with 1002, its sessions end
  unban PLAYER_ID            lift a ban
  end-sessions PLAYER_ID     end every session of a player (they log in again)
  events [PLAYER_ID] [--limit N]
                             print the newest telemetry events as JSON lines (default 20))";

// Shared by the two registrations of --db, one on the server and one on the admin subcommand, so
// both show the same text.
constexpr const char* DB_HELP =
    "SQLite database file, created with its folder when missing\n"
    "(default $XDG_DATA_HOME/fourinarow/server.db or\n"
    "~/.local/share/fourinarow/server.db), or a PostgreSQL database:\n"
    "postgresql://USER@HOST[:PORT]/DATABASE (its schema is created when\n"
    "missing; give the password in PGPASSWORD or ~/.pgpass rather than\n"
    "in the URL, which other users of the machine can see)";

// HOST:PORT with a port in min..65535; HOST alone when portOptional (port left as it is).
bool ParseHostPort(const std::string& text, int minPort, bool portOptional, std::string& host, int& port) {
  // The last colon splits the text, so a host that itself holds colons stays whole: "[::1]:7351"
  // gives "[::1]" and 7351.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    // An empty text is refused even where the port is optional, because an empty host means
    // elsewhere that a service is switched off.
    if (!portOptional || text.empty()) return false;
    host = text;
    return true;
  }
  std::optional<int> value = cli::ParseNumber<int>(std::string_view(text).substr(colon + 1));
  if (colon == 0 || !value || *value < minPort || *value > 65535) return false;
  host = text.substr(0, colon);
  port = *value;
  return true;
}

bool ParseLogFormat(const std::string& text, LogFormat& out) {
  if (text == "text") out = LogFormat::Text;
  else if (text == "json") out = LogFormat::Json;
  else return false;
  return true;
}

// Matches the four lower-case words exactly; with other text it returns false and leaves the level
// unchanged.
bool ParseLogLevel(const std::string& text, LogLevel& out) {
  if (text == "info") out = LogLevel::Info;
  else if (text == "warning") out = LogLevel::Warning;
  else if (text == "error") out = LogLevel::Error;
  else if (text == "off") out = LogLevel::Off;
  else return false;
  return true;
}

// Called for the main command and again for the admin subcommand with the same options object, so
// --db may stand before or after the word admin.
void AddDatabaseOption(CLI::App& app, ServerOptions& options) {
  cli::AddValue(app, "--db", "PATH", DB_HELP, [&options](const std::string& path) -> std::string {
    // An empty dbPath means "not given" to ParseServerOptions, which would then put the default
    // path in its place; refusing it here keeps an empty argument from silently choosing that
    // file.
    if (path.empty()) return "--db needs a path or a postgresql:// URL";
    options.dbPath = path;
    return {};
  });
}

// The realtime room service's options (server/realtime).
void AddRealtimeOptions(CLI::App& app, ServerOptions& options) {
  cli::AddValue(app, "--realtime", "HOST:PORT",
                "the realtime room service, UDP (default 127.0.0.1:7351); it listens on\n"
                "ports PORT to PORT+K-1 (K ENet hosts); port 0 picks free ports; \"off\"\n"
                "does not start it",
                [&options](const std::string& address) -> std::string {
                  if (address == "off") {
                    options.realtimeHost.clear();
                    return {};
                  }
                  if (!ParseHostPort(address, 0, false, options.realtimeHost, options.realtimePort))
                    return "--realtime needs HOST:PORT or off, e.g. 127.0.0.1:7351";
                  return {};
                });
  cli::AddValue(app, "--realtime-public", "HOST[:PORT]",
                "the realtime address the login answer names, when clients reach the\n"
                "service under another name or port than it binds",
                [&options](const std::string& address) -> std::string {
                  if (!ParseHostPort(address, 1, true, options.realtimePublicHost, options.realtimePublicPort))
                    return "--realtime-public needs HOST or HOST:PORT";
                  return {};
                });
  cli::AddNumber(app, "--max-ccu", options.maxCcu, {0, 1000000},
                 "concurrent realtime connections; the next one is refused with 32757\n(default 0: unlimited)");
  cli::AddNumber(app, "--peers-per-address", options.peersPerAddress, {0, 4095},
                 "realtime and chat: places one IP address may take on each ENet host\n"
                 "(default half of the host; 0: no cap, for a load test from one address)");
  cli::AddNumber(app, "--connections-per-player", options.connectionsPerPlayer, {0, 1000000},
                 "realtime and chat: authenticated connections of one player at once; the\n"
                 "next closes the oldest (default 8; 0: no cap)");
}

// The chat and presence service's options (server/chat).
void AddChatOptions(CLI::App& app, ServerOptions& options) {
  cli::AddValue(app, "--chat", "HOST:PORT",
                "the chat and presence service, UDP (default 127.0.0.1:7400); it listens\n"
                "on ports PORT to PORT+K-1; port 0 picks free ports; \"off\" does not\n"
                "start it (push notifications are then refused)",
                [&options](const std::string& address) -> std::string {
                  if (address == "off") {
                    options.chatHost.clear();
                    return {};
                  }
                  if (!ParseHostPort(address, 0, false, options.chatHost, options.chatPort))
                    return "--chat needs HOST:PORT or off, e.g. 127.0.0.1:7400";
                  return {};
                });
  cli::AddNumber(app, "--push-ttl", options.pushTtlSeconds, {1, 24 * 60 * 60, "a number of seconds"},
                 "how long a push notification waits for a recipient who is not\n"
                 "connected (default 120)", "SECONDS");
}

// Where --redis is read from when the command line does not give it.
#define REDIS_URL_VARIABLE "FOURINAROW_REDIS_URL"

// Several nodes sharing players through Redis (server/cluster).
void AddClusterOptions(CLI::App& app, ServerOptions& options) {
  cli::AddNumber(app, "--node-id", options.nodeId, {1, 1000000},
                 "this node's number among the nodes sharing one Redis (each node its own;\n"
                 "needed with --redis)", "N");
  cli::AddValue(app, "--redis", "URL",
                "share rooms, matchmaking, presence, messages and pushes with the other\n"
                "nodes through Redis, redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] (USER: an\n"
                "ACL user; %XX escapes in USER and PASSWORD; default: this node alone).\n"
                "Give a URL with a password in $" REDIS_URL_VARIABLE " rather than here,\n"
                "where other users of the machine can see it",
                [&options](const std::string& url) -> std::string {
                  if (url.rfind("redis://", 0) != 0 || url.size() == 8) {
                    return "--redis needs redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]";
                  }
                  // NOTE: the message never repeats the URL, which may hold the password.
                  if (Result<cluster::RedisAddress> parsed = cluster::ParseRedisUrl(url); !parsed.ok()) {
                    return "--redis: " + parsed.status().message();
                  }
                  options.redisUrl = url;
                  return {};
                })
      ->envname(REDIS_URL_VARIABLE);
}

// The operator's metrics (server/health).
void AddMetricsOption(CLI::App& app, ServerOptions& options) {
  cli::AddValue(app, "--metrics", "HOST:PORT",
                "serve GET /metrics (Prometheus text format; also /healthz and /readyz)\n"
                "on a listener of its own, e.g. 127.0.0.1:9350 (port 0 picks a free\n"
                "port, logged as \"metrics on HOST:PORT\"); \"http\" serves it on the\n"
                "main HTTP port instead; \"off\" (the default) serves it nowhere.\n"
                "/healthz and /readyz are always on the main HTTP port",
                [&options](const std::string& address) -> std::string {
                  options.metricsHost.clear();
                  options.metricsOnHttp = false;
                  if (address == "off") return {};
                  if (address == "http") {
                    options.metricsOnHttp = true;
                    return {};
                  }
                  if (!ParseHostPort(address, 0, false, options.metricsHost, options.metricsPort))
                    return "--metrics needs HOST:PORT, http or off, e.g. 127.0.0.1:9350";
                  return {};
                });
}

}  // namespace

// A variable that is set but empty counts as unset. Without XDG_DATA_HOME and HOME the path
// becomes relative to the working directory: ./.local/share/fourinarow/server.db.
std::string DefaultDatabasePath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/fourinarow/server.db";
}

cli::Parsed<ServerOptions> ParseServerOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  ServerOptions options;
  cli::CommandLine commandLine({
      .name = "fourinarow-server",
      .description = DESCRIPTION,
      .usage = {"fourinarow-server [options]", "fourinarow-server admin [--db PATH] COMMAND ARGS..."},
      .footer = std::string(ADMIN_COMMANDS) + "\n\nStops cleanly on SIGINT or SIGTERM.",
  });
  CLI::App& app = commandLine.app();
  cli::AddValue(app, "--http", "HOST:PORT",
                "address to listen on (default 127.0.0.1:7350); port 0 picks a free\n"
                "port. The first line on standard output is \"listening on HOST:PORT\".",
                [&options](const std::string& address) -> std::string {
                  size_t colon = address.rfind(':');
                  std::optional<int> port;
                  if (colon != std::string::npos) port = cli::ParseNumber<int>(address.substr(colon + 1));
                  if (colon == std::string::npos || colon == 0 || !port || *port < 0 || *port > 65535)
                    return "--http needs HOST:PORT, e.g. 127.0.0.1:7350";
                  options.host = address.substr(0, colon);
                  options.port = *port;
                  return {};
                });
  AddDatabaseOption(app, options);
  cli::AddNumber(app, "--ticket-ttl", options.ticketTtlSeconds, {1, 365LL * 24 * 60 * 60, "a number of seconds"},
                 "lifetime of a session ticket (default 86400)", "SECONDS");
  cli::AddNumber(app, "--threads", options.threads, {1, 1024},
                 "request worker threads for the routes that write (default 32)");
  cli::AddNumber(app, "--read-threads", options.readThreads, {1, 1024},
                 "request worker threads for the routes that only read (default 16);\n"
                 "reads never wait for a worker behind writes");
  cli::AddNumber(app, "--io-threads", options.ioThreads, {1, 64},
                 "HTTP event loops, each on its own thread (default 16); a read is\nanswered on its loop while no other request of the loop is being\nanswered");
  cli::AddNumber(app, "--request-timeout", options.requestTimeoutSeconds, {1, 3600, "a number of seconds"},
                 "time a client has from the first byte of a request to its last\n(default 10)", "SECONDS");
  cli::AddNumber(app, "--idle-timeout", options.idleTimeoutSeconds, {1, 3600, "a number of seconds"},
                 "a kept-alive connection without a request is closed after this\n(default 5)", "SECONDS");
  cli::AddNumber(app, "--drain-seconds", options.drainSeconds, {0, 3600, "a number of seconds"},
                 "on SIGTERM the node takes no new rooms and lets its running matches\n"
                 "end for at most this long, then stops (default 60); a second\n"
                 "SIGTERM or SIGINT stops at once", "SECONDS");
  cli::AddNumber(app, "--max-connections", options.maxConnections, {1, 1000000},
                 "open HTTP connections in all; at the total a new one takes the place\n"
                 "of the one idle the longest, or is closed at once when none is idle\n(default 4096)");
  cli::AddNumber(app, "--max-connections-per-address", options.maxConnectionsPerAddress, {1, 1000000},
                 "open HTTP connections from one client address (default 64)");
  cli::AddNumber(app, "--listen-backlog", options.listenBacklog, {1, 65535},
                 "connections the system queues before they are accepted (default 1024)");
  cli::AddNumber(app, "--initial-coins", options.initialCoins, {0, int64_t{std::numeric_limits<int32_t>::max()}},
                 "\"CN\" balance of a new account (default 1000)");
  cli::AddValue(app, "--title-id", "ID[,ID...]",
                "title ids a login may name; others are refused (default 4INAROW,\n"
                "the game's)",
                [&options](const std::string& text) -> std::string {
                  std::vector<std::string> ids;
                  size_t start = 0;
                  while (start <= text.size()) {
                    size_t comma = text.find(',', start);
                    std::string id = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    bool ok = !id.empty() && id.size() <= limits::MAX_TITLE_ID_LENGTH;
                    for (unsigned char c : id) {
                      ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                  c == '_' || c == '.' || c == '-');
                    }
                    if (!ok) return "--title-id needs ids of A-Z a-z 0-9 _ . - separated by commas";
                    ids.push_back(id);
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                  }
                  options.titleIds = std::move(ids);
                  return {};
                });
  cli::AddNumber(app, "--max-sessions", options.maxSessionsPerAccount, {1, 1000},
                 "live session tickets per account; a login beyond them ends the\n"
                 "oldest (default 10)");
  const cli::Range<int64_t> limitRange{0, 1'000'000'000, "a number (0: no limit)"};
  cli::AddNumber(app, "--login-limit", options.loginsPerMinute, limitRange,
                 "login attempts per client address per minute (default 60; 0: off)");
  cli::AddNumber(app, "--account-limit", options.accountsPerHour, limitRange,
                 "new accounts per client address per hour (default 20; 0: off)");
  cli::AddNumber(app, "--write-limit", options.writesPerMinute, limitRange,
                 "writes per account per minute (default 120; 0: off)");
  cli::AddNumber(app, "--event-limit", options.eventsPerDay, limitRange,
                 "telemetry events per account per day (default 1000; 0: off)");
  cli::AddValue(app, "--log-level", "LEVEL", "info, warning, error or off (default info: one line per request)",
                [&options](const std::string& text) -> std::string {
                  return ParseLogLevel(text, options.logLevel) ? "" : "--log-level needs info, warning, error or off";
                });
  cli::AddValue(app, "--log-format", "FORMAT",
                "text (default: \"TIME [LEVEL] MESSAGE\", TIME in UTC, RFC 3339) or json\n"
                "(one object a line: time, level, message and the line's fields)",
                [&options](const std::string& text) -> std::string {
                  return ParseLogFormat(text, options.logFormat) ? "" : "--log-format needs text or json";
                });

  cli::AddValue(app, "--web", "DIR",
                "serve the web game: the files of DIR at / on the HTTP port (GET and\n"
                "HEAD; / is DIR/index.html), gzip-compressed when the browser takes it,\n"
                "always revalidated (ETag); /v1/... stays the back end's (default: none)",
                [&options](const std::string& dir) -> std::string {
                  if (dir.empty()) return "--web needs a folder";
                  options.webDir = dir;
                  return {};
                });

  AddRealtimeOptions(app, options);
  AddChatOptions(app, options);
  AddClusterOptions(app, options);
  AddMetricsOption(app, options);

  // The admin command and its arguments are the operator's: everything but --db and --help passes
  // through to them in order.
  CLI::App* admin = app.add_subcommand("admin", "run an admin command on the database file (see below)");
  commandLine.Style(*admin, {"fourinarow-server admin [--db PATH] COMMAND ARGS..."}, ADMIN_COMMANDS);
  admin->allow_extras();
  AddDatabaseOption(*admin, options);

  if (std::optional<int> exit = commandLine.Parse(argc, argv, out, err)) return cli::Parsed<ServerOptions>::Exit(*exit);
  if (admin->parsed()) {
    options.admin = true;
    options.adminArgs = admin->remaining();
  }
  if (options.dbPath.empty()) options.dbPath = DefaultDatabasePath();
  if (!options.admin && !options.redisUrl.empty() && options.nodeId == 0) {
    err << "fourinarow-server: --redis needs --node-id N (each node its own number)\n";
    return cli::Parsed<ServerOptions>::Exit(2);
  }
  return cli::Parsed<ServerOptions>::Run(std::move(options));
}

}  // namespace fourinarow::server
