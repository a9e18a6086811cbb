// ServerOptions: argument parsing and the help text.
#include "server/ServerOptions.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace fourinarow::server {
namespace {
Status Invalid(const std::string& message) { return Status(StatusCode::InvalidArgument, message); }

bool ParseInt(const std::string& text, int64_t min, int64_t max, int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < min || value > max) return false;
  out = value;
  return true;
}

// HOST:PORT with a port in min..65535; HOST alone when portOptional (port left as it is).
bool ParseHostPort(const std::string& text, int64_t minPort, bool portOptional, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    if (!portOptional || text.empty()) return false;
    host = text;
    return true;
  }
  int64_t value = 0;
  if (colon == 0 || !ParseInt(text.substr(colon + 1), minPort, 65535, value)) return false;
  host = text.substr(0, colon);
  port = static_cast<int>(value);
  return true;
}

bool ParseLogLevel(const std::string& text, LogLevel& out) {
  if (text == "info") out = LogLevel::Info;
  else if (text == "warning") out = LogLevel::Warning;
  else if (text == "error") out = LogLevel::Error;
  else if (text == "off") out = LogLevel::Off;
  else return false;
  return true;
}
}  // namespace

std::string ServerUsage() {
  return "Usage:\n"
         "  fourinarow-server [options]\n"
         "  fourinarow-server admin [--db PATH] COMMAND ARGS...\n"
         "\n"
         "The game's back end: accounts, player data, coins, statistics, leaderboards, friends,\n"
         "telemetry, title data and news, over HTTP with JSON bodies (see docs/PROTOCOL.md).\n"
         "\n"
         "Options:\n"
         "  --http HOST:PORT      address to listen on (default 127.0.0.1:7350); port 0 picks a free\n"
         "                        port. The first line on standard output is \"listening on HOST:PORT\".\n"
         "  --db PATH             SQLite database file, created with its folder when missing\n"
         "                        (default $XDG_DATA_HOME/fourinarow/server.db or\n"
         "                        ~/.local/share/fourinarow/server.db)\n"
         "  --ticket-ttl SECONDS  lifetime of a session ticket (default 86400)\n"
         "  --threads N           request worker threads (default 32)\n"
         "  --initial-coins N     \"CN\" balance of a new account (default 1000)\n"
         "  --log-level LEVEL     info, warning, error or off (default info: one line per request)\n"
         "  --realtime HOST:PORT  the realtime room service, UDP (default 127.0.0.1:7351); it listens on\n"
         "                        ports PORT.. PORT+K-1 (K ENet hosts); port 0 picks free ports; \"off\"\n"
         "                        does not start it\n"
         "  --realtime-public HOST[:PORT]\n"
         "                        the realtime address the login answer names, when clients reach the\n"
         "                        service under another name or port than it binds\n"
         "  --max-ccu N           concurrent realtime connections; the next one is refused with 32757\n"
         "                        (default 0: unlimited)\n"
         "  --help                this text\n"
         "\n"
         "Admin commands (act on the database file, also while a server runs on it):\n"
         "  set-title-data KEY VALUE   set a title-wide setting, e.g. photongameversion 2\n"
         "  add-news TITLE BODY        publish a news item\n"
         "  ban PLAYER_ID              ban an account: its login fails with 1002, its sessions end\n"
         "  unban PLAYER_ID            lift a ban\n"
         "  events [PLAYER_ID] [--limit N]\n"
         "                             print the newest telemetry events as JSON lines (default 20)\n"
         "\n"
         "Stops cleanly on SIGINT or SIGTERM.\n";
}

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

Result<ServerOptions> ParseServerOptions(int argc, char** argv) {
  ServerOptions options;
  int i = 1;
  if (argc > 1 && std::string(argv[1]) == "admin") {
    options.admin = true;
    i = 2;
  }
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> Result<std::string> {
      if (i + 1 >= argc) return Invalid(std::string(name) + " needs a value");
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--db") {
      auto path = value("--db");
      if (!path.ok()) return path.status();
      if (path->empty()) return Invalid("--db needs a path");
      options.dbPath = *path;
    } else if (options.admin) {
      options.adminArgs.push_back(arg);
    } else if (arg == "--http") {
      auto address = value("--http");
      if (!address.ok()) return address.status();
      size_t colon = address->rfind(':');
      int64_t port = 0;
      if (colon == std::string::npos || colon == 0 || !ParseInt(address->substr(colon + 1), 0, 65535, port)) {
        return Invalid("--http needs HOST:PORT, e.g. 127.0.0.1:7350");
      }
      options.host = address->substr(0, colon);
      options.port = static_cast<int>(port);
    } else if (arg == "--ticket-ttl") {
      auto text = value("--ticket-ttl");
      if (!text.ok()) return text.status();
      if (!ParseInt(*text, 1, 365LL * 24 * 60 * 60, options.ticketTtlSeconds)) {
        return Invalid("--ticket-ttl needs a number of seconds from 1 to 31536000");
      }
    } else if (arg == "--threads") {
      auto text = value("--threads");
      if (!text.ok()) return text.status();
      int64_t threads = 0;
      if (!ParseInt(*text, 1, 1024, threads)) return Invalid("--threads needs a number from 1 to 1024");
      options.threads = static_cast<int>(threads);
    } else if (arg == "--initial-coins") {
      auto text = value("--initial-coins");
      if (!text.ok()) return text.status();
      if (!ParseInt(*text, 0, std::numeric_limits<int32_t>::max(), options.initialCoins)) {
        return Invalid("--initial-coins needs a number from 0 to 2147483647");
      }
    } else if (arg == "--log-level") {
      auto text = value("--log-level");
      if (!text.ok()) return text.status();
      if (!ParseLogLevel(*text, options.logLevel)) return Invalid("--log-level needs info, warning, error or off");
    } else if (arg == "--realtime") {
      auto address = value("--realtime");
      if (!address.ok()) return address.status();
      if (*address == "off") {
        options.realtimeHost.clear();
      } else if (!ParseHostPort(*address, 0, false, options.realtimeHost, options.realtimePort)) {
        return Invalid("--realtime needs HOST:PORT or off, e.g. 127.0.0.1:7351");
      }
    } else if (arg == "--realtime-public") {
      auto address = value("--realtime-public");
      if (!address.ok()) return address.status();
      if (!ParseHostPort(*address, 1, true, options.realtimePublicHost, options.realtimePublicPort)) {
        return Invalid("--realtime-public needs HOST or HOST:PORT");
      }
    } else if (arg == "--max-ccu") {
      auto text = value("--max-ccu");
      if (!text.ok()) return text.status();
      if (!ParseInt(*text, 0, 1000000, options.maxCcu)) return Invalid("--max-ccu needs a number from 0 to 1000000");
    } else {
      return Invalid("unknown option " + arg);
    }
  }
  if (options.dbPath.empty()) options.dbPath = DefaultDatabasePath();
  return options;
}

}  // namespace fourinarow::server
