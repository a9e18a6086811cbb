// ServerOptions: the command line and its help text.
#include "server/ServerOptions.h"

#include <cstdlib>
#include <limits>

#include "cli/CommandLine.h"

namespace fourinarow::server {
namespace {

constexpr const char* DESCRIPTION =
    "The game's back end: accounts, player data, coins, statistics, leaderboards, friends,\n"
    "telemetry, title data and news, over HTTP with JSON bodies (see docs/PROTOCOL.md).";

constexpr const char* ADMIN_COMMANDS = R"(Admin commands (act on the database file, also while a server runs on it):
  set-title-data KEY VALUE   set a title-wide setting, e.g. photongameversion 2
  add-news TITLE BODY        publish a news item
  ban PLAYER_ID              ban an account: its login fails with 1002, its sessions end
  unban PLAYER_ID            lift a ban
  events [PLAYER_ID] [--limit N]
                             print the newest telemetry events as JSON lines (default 20))";

constexpr const char* DB_HELP =
    "SQLite database file, created with its folder when missing\n"
    "(default $XDG_DATA_HOME/fourinarow/server.db or\n"
    "~/.local/share/fourinarow/server.db)";

bool ParseLogLevel(const std::string& text, LogLevel& out) {
  if (text == "info") out = LogLevel::Info;
  else if (text == "warning") out = LogLevel::Warning;
  else if (text == "error") out = LogLevel::Error;
  else if (text == "off") out = LogLevel::Off;
  else return false;
  return true;
}

void AddDatabaseOption(CLI::App& app, ServerOptions& options) {
  cli::AddValue(app, "--db", "PATH", DB_HELP, [&options](const std::string& path) -> std::string {
    if (path.empty()) return "--db needs a path";
    options.dbPath = path;
    return {};
  });
}

}  // namespace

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
                 "HTTP event loops, each on its own thread (default 4)");
  cli::AddNumber(app, "--request-timeout", options.requestTimeoutSeconds, {1, 3600, "a number of seconds"},
                 "time a client has from the first byte of a request to its last\n(default 10)", "SECONDS");
  cli::AddNumber(app, "--idle-timeout", options.idleTimeoutSeconds, {1, 3600, "a number of seconds"},
                 "a kept-alive connection without a request is closed after this\n(default 5)", "SECONDS");
  cli::AddNumber(app, "--max-connections", options.maxConnections, {1, 1000000},
                 "open HTTP connections in all; more are closed at once (default 4096)");
  cli::AddNumber(app, "--max-connections-per-address", options.maxConnectionsPerAddress, {1, 1000000},
                 "open HTTP connections from one client address (default 64)");
  cli::AddNumber(app, "--listen-backlog", options.listenBacklog, {1, 65535},
                 "connections the system queues before they are accepted (default 1024)");
  cli::AddNumber(app, "--initial-coins", options.initialCoins, {0, int64_t{std::numeric_limits<int32_t>::max()}},
                 "\"CN\" balance of a new account (default 1000)");
  cli::AddValue(app, "--log-level", "LEVEL", "info, warning, error or off (default info: one line per request)",
                [&options](const std::string& text) -> std::string {
                  return ParseLogLevel(text, options.logLevel) ? "" : "--log-level needs info, warning, error or off";
                });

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
  return cli::Parsed<ServerOptions>::Run(std::move(options));
}

}  // namespace fourinarow::server
