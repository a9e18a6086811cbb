// fourinarow-loadgen: many protocol-level bot clients against a fourinarow-server on this machine.
// Each bot logs in over HTTP with a fresh custom id, connects to the realtime room service, finds a
// random match (or creates the room), plays it to the end with legal moves from the rules core, and
// goes again; the run prints matches per second, the latency of the chip events, logins per second,
// matchmaking times, the server's CPU and memory, and the errors.
//
//   fourinarow-loadgen --start-server --clients 8 --matches-per-client 2
//   fourinarow-loadgen --server http://127.0.0.1:7350 --server-pid 1234 --clients 2000 --threads 4
//   fourinarow-loadgen --start-server --clients 10000 --threads 4 --hold 30 --rate 1
//   fourinarow-loadgen --start-server --clients 2 --hold 20 --rate 40 --echo     (relay beside raw ENet)
//
// Exit status: 0 when every expected match finished without an error, 1 otherwise, 2 for a bad
// command line.
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "EchoServer.h"
#include "LoadOptions.h"
#include "LocalServer.h"
#include "RunState.h"
#include "Stats.h"
#include "Worker.h"
#include "cli/CommandLine.h"
#include "cli/Parsed.h"
#include "protocol/RealtimeCodes.h"
#include "realtime.pb.h"

using namespace fourinarow;
using namespace fourinarow::loadgen;

namespace {

// The counted run's arithmetic must match main: state.seatsLeft is clients x matches-per-client
// and each match takes two seats, so 8 clients with 2 matches each take 16 seats and play 8
// matches.
constexpr const char* DESCRIPTION = R"(Bot clients against a fourinarow-server on this machine (loopback only). Each bot logs in
with a fresh custom id, connects to the realtime rooms, joins a random match ("GameMode"
"OnlineRandom", two players) or creates the room, and plays it to the end with legal moves.

A counted run plays clients x matches-per-client / 2 matches in all (the bots take their seats
from one pool, so none is left without a partner) and ends when they are played, or at
--duration. With --matches-per-client 0 the bots play until --duration. A hold (--hold S) pairs
every client once and keeps all matches going at --rate chips a second each for S seconds
(games restart as in the game), to measure latency, CPU and memory at that concurrency.)";

// The exit statuses named here are the ones main returns, so change the two together.
constexpr const char* FOOTER = R"(The report: logins per second, matchmaking time, matches per second, the latency of code 7
(the mover's send to the opponent's receipt, one monotonic clock), the server's CPU and RSS
(with --start-server or --server-pid) and the error counts. Progress goes to standard error.
A --server of your own needs --login-limit 0 --account-limit 0: every login comes from 127.0.0.1.
Exit status: 0 when every expected match finished without an error, 1 otherwise, 2 for a bad
command line.)";

constexpr int EXIT_FAILED = 1;

// ParseUrl fills this with a port from 1 to 65535 and an IPv6 host without its brackets, the form
// that IsLoopback compares with.
struct ServerUrl {
  std::string host;
  int port = 0;
};

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Empty pieces are kept so that ParseUrl refuses them later: "a,,b" gives "a", "" and "b". An
// empty list gives no pieces at all, which is the --start-server case.
std::vector<std::string> SplitServers(const std::string& list) {
  std::vector<std::string> servers;
  size_t start = 0;
  // The comparison is <= so that a trailing comma still yields a last, empty piece: for "a," the
  // second pass has start 2, equal to the size. After the last piece start is size + 1 and the
  // loop ends.
  while (start <= list.size() && !list.empty()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    servers.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return servers;
}

std::optional<ServerUrl> ParseUrl(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  // The last colon is the one before the port, since an IPv6 host has colons of its own: in
  // "[::1]:7350" it is at index 5. A colon at index 0 would mean an empty host.
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::optional<int> port = cli::ParseNumber<int>(rest.substr(colon + 1));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  std::string host = rest.substr(0, colon);
  // The brackets belong to the URL syntax and not to the address; with them left on, IsLoopback
  // would not recognise "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return ServerUrl{host, *port};
}

// Returns either the checked options or the status to exit with, never both. The option setters
// write into the local `options` during Parse, so it may be moved out only after that.
cli::Parsed<LoadOptions> ParseOptions(int argc, const char* const* argv) {
  LoadOptions options;
  cli::CommandLine commandLine({
      .name = "fourinarow-loadgen",
      .description = DESCRIPTION,
      .usage = {"fourinarow-loadgen (--server URL | --start-server) [options]"},
      .footer = FOOTER,
  });
  CLI::App& app = commandLine.app();
  cli::AddText(app, "--server", options.server, "URL", "the server's HTTP address, e.g. http://127.0.0.1:7350 (loopback only); several\n"
               "nodes of one cluster separated by commas (bot i logs in on node i mod N)");
  cli::AddFlag(app, "--start-server", options.startServer,
               "start a fourinarow-server of our own on free loopback ports with a temporary\n"
               "database, and stop it at the end");
  cli::AddText(app, "--server-binary", options.serverBinary, "PATH",
               "the server program for --start-server (default: beside this program)");
  // The split is at white space only, with no quoting: "--max-ccu 12000" becomes two arguments,
  // and an argument that contains a space can't be given.
  cli::AddValue(app, "--server-args", "ARGS", "more arguments for the started server, split at spaces, e.g.\n\"--max-ccu 12000\"",
                [&options](const std::string& text) -> std::string {
                  std::istringstream words(text);
                  for (std::string word; words >> word;) options.serverArgs.push_back(word);
                  return {};
                });
  cli::AddNumber(app, "--server-pid", options.serverPid, {1, std::numeric_limits<int>::max()},
                 "the --server's process id, for its CPU and RSS in the report", "PID");
  cli::AddNumber(app, "--clients", options.clients, {1, 100000}, "bot clients (default 2)");
  cli::AddNumber(app, "--matches-per-client", options.matchesPerClient, {0, 1000000},
                 "matches each client plays on average (default 1; 0: until --duration)", "M");
  cli::AddNumber(app, "--duration", options.durationSeconds, {1.0, 86400.0},
                 "the run ends by then whatever is left (default 120)", "SECONDS");
  cli::AddNumber(app, "--threads", options.threads, {1, 256}, "worker threads, each owning its bots (default 1)", "T");
  cli::AddNumber(app, "--login-threads", options.loginThreads, {1, 256}, "concurrent HTTP logins (default 8)");
  cli::AddNumber(app, "--login-rate", options.loginRate, {0.0, 1e6},
                 "logins a second in all (default 0: as fast as the login threads go)", "R");
  // The seed is unsigned 64-bit, so it is read as long long and passed through a setter. The lower
  // bound of 0 means that the cast never changes the value.
  cli::AddNumber<long long>(
      app, "--seed", [&options](long long value) { options.seed = static_cast<uint64_t>(value); },
      {0, std::numeric_limits<long long>::max()}, "seeds the bots' moves and waits (default 1)", "S");
  cli::AddNumber(app, "--hold", options.holdSeconds, {0.0, 86400.0},
                 "pair every client once and hold the matches for this long (see above)", "SECONDS");
  cli::AddNumber(app, "--rate", options.rate, {0.1, 50.0}, "in a hold: chips a second in each match (default 1)", "R");
  cli::AddNumber(app, "--think-ms", options.thinkMs, {0, 60000},
                 "outside a hold: the pause before each move (default 20)", "MS");
  cli::AddValue(app, "--moves", "KIND", "random or computer: how the bots choose their columns (default computer)",
                [&options](const std::string& text) -> std::string {
                  if (text == "random") options.moves = MoveChoice::Random;
                  else if (text == "computer") options.moves = MoveChoice::Computer;
                  else return "--moves needs random or computer";
                  return {};
                });
  // 0 asks main to work the number out from the open-file limit.
  cli::AddNumber(app, "--peers-per-host", options.peersPerHost, {0, 4095},
                 "clients per ENet host (default 0: one host each while file descriptors last)", "P");
  cli::AddText(app, "--title-id", options.titleId, "ID", "the title of the logins (default 4INAROW)");
  cli::AddText(app, "--app-version", options.appVersion, "TEXT",
               "the realtime partition (default 1); give each of several processes its own");
  cli::AddFlag(app, "--echo", options.echo,
               "also measure a bare ENet echo on this machine, the same packet size and rate");
  cli::AddFlag(app, "--login-first", options.loginFirst,
               "log every client in before the first connects (a burst of logins), and report\n"
               "the server's RSS after the logins");
  cli::AddFlag(app, "--quiet", options.quiet, "no progress lines");
  // A value here means that the program is to end now with that status, so the checks below run
  // only on a command line that parsed.
  if (std::optional<int> exit = commandLine.Parse(argc, argv, std::cout, std::cerr)) {
    return cli::Parsed<LoadOptions>::Exit(*exit);
  }
  auto fail = [](const std::string& message) {
    std::cerr << "fourinarow-loadgen: " << message << "\n";
    return cli::Parsed<LoadOptions>::Exit(cli::EXIT_USAGE);
  };
  // The two sides are equal when both options are given (true, true) or neither is (false, false),
  // and both cases are refused.
  if (options.startServer == !options.server.empty()) return fail("give one of --server URL and --start-server");
  // Every address of the list is parsed here, and main relies on that: it dereferences the
  // ParseUrl results for --server without testing them again.
  for (const std::string& server : SplitServers(options.server)) {
    std::optional<ServerUrl> url = ParseUrl(server);
    if (!url) return fail("--server needs http://HOST:PORT, e.g. http://127.0.0.1:7350");
    if (!IsLoopback(url->host)) return fail("--server must be a loopback address (127.0.0.1, localhost, ::1)");
  }
  return cli::Parsed<LoadOptions>::Run(std::move(options));
}

// Raises the open-file limit to the hard limit; returns the limit now in force.
long RaiseFileLimit() {
  rlimit limit{};
  // The budget in main needs some number, so 1024 is assumed when the limit can't be read.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // A process may raise its soft limit up to the hard limit without privileges. If the call
    // fails, `limit` still holds the old values and those are returned.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<long>(limit.rlim_cur);
}

// The serialised size of a chip's RaiseEvent, the packet the relay carries.
size_t ChipPacketBytes() {
  namespace pb = ::fourinarow::protocol;
  // The message is built like a real chip event, code 7 with a turn and a cell, and only measured,
  // not sent. The echo probe uses the size, so its round trips are comparable with the relay's
  // latency.
  pb::Envelope envelope;
  envelope.set_version(pb::REALTIME_PROTOCOL_VERSION);
  envelope.mutable_request()->set_request_id(1000);
  pb::RaiseEvent* raise = envelope.mutable_request()->mutable_raise_event();
  raise->set_code(7);
  auto* entries = raise->mutable_content()->mutable_table()->mutable_entries();
  (*entries)["turnIndex"].set_int_value(1);
  (*entries)["cellIndex"].set_int_value(38);
  return envelope.ByteSizeLong();
}

// Logs bots in, one HTTP connection per login thread, and hands each to its worker.
// Bot i logs in on node i % urls.size() (several nodes of one cluster: --server URL,URL,...).
void LoginLoop(const std::vector<ServerUrl>& urls, std::vector<std::unique_ptr<Worker>>& workers, std::vector<Bot*>& bots,
               std::atomic<size_t>& next, Stats& stats, std::atomic<int>& loginsDone, double rate, int64_t startUs,
               const std::string& titleId) {
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (const ServerUrl& url : urls) {
    clients.push_back(std::make_unique<httplib::Client>(url.host, url.port));
    httplib::Client& http = *clients.back();
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    http.set_connection_timeout(5);
    http.set_read_timeout(10);
  }
  for (size_t i = next++; i < bots.size(); i = next++) {
    Bot& bot = *bots[i];
    httplib::Client& http = *clients[i % clients.size()];
    Worker& worker = *workers[i % workers.size()];
    if (rate > 0) {
      const int64_t dueUs = startUs + static_cast<int64_t>(static_cast<double>(i) * 1e6 / rate);
      if (dueUs > NowUs()) std::this_thread::sleep_for(std::chrono::microseconds(dueUs - NowUs()));
    }
    nlohmann::json body = {{"titleId", titleId}, {"customId", bot.customId}, {"createAccount", true}};
    const int64_t start = NowUs();
    httplib::Result answer = http.Post("/v1/login/custom-id", body.dump(), "application/json");
    if (!answer) answer = http.Post("/v1/login/custom-id", body.dump(), "application/json");  // one retry
    std::string error;
    if (!answer) {
      error = "no answer (" + httplib::to_string(answer.error()) + ")";
    } else if (answer->status != 200) {
      error = "status " + std::to_string(answer->status) + ": " + answer->body.substr(0, 200);
    } else {
      nlohmann::json reply = nlohmann::json::parse(answer->body, nullptr, false);
      std::string address = reply.is_object() ? reply.value("realtimeAddress", "") : "";
      bot.ticket = reply.is_object() ? reply.value("sessionTicket", "") : "";
      size_t colon = address.rfind(':');
      std::optional<int> port = colon == std::string::npos ? std::nullopt : cli::ParseNumber<int>(address.substr(colon + 1));
      if (bot.ticket.empty() || !port) {
        error = "no ticket or realtime address in the answer";
      } else {
        bot.realtimeHost = address.substr(0, colon);
        bot.realtimePort = *port;
        if (bot.realtimeHost == "localhost") bot.realtimeHost = "127.0.0.1";
        if (bot.realtimeHost.rfind("127.", 0) != 0) error = "the realtime address " + address + " is not loopback";
        bot.homeHost = bot.realtimeHost;
        bot.homePort = bot.realtimePort;
      }
    }
    if (error.empty()) {
      stats.loginUs.push_back(static_cast<int32_t>(NowUs() - start));
      ++stats.logins;
    } else {
      stats.Error(ErrorKind::Login, "bot " + std::to_string(bot.index) + ": " + error);
    }
    loginsDone.fetch_add(1);
    worker.Hand(&bot, error.empty());
  }
}

double Seconds(int64_t us) { return static_cast<double>(us) / 1e6; }

}  // namespace

// Sets everything up on this thread, starts the workers and login threads, steers the run through
// the flags in `state` while polling, and reads the statistics only after joining the threads.
int main(int argc, char** argv) {
  cli::Parsed<LoadOptions> parsed = ParseOptions(argc, argv);
  if (!parsed.options) return parsed.exitStatus;
  const LoadOptions& options = *parsed.options;
  const bool hold = options.holdSeconds > 0;

  const long fileLimit = RaiseFileLimit();
  int peersPerHost = options.peersPerHost;
  if (peersPerHost == 0) {
    // The budget is what the limit leaves for host sockets after a reserve of 64, two descriptors
    // per login thread and two per worker (its epoll and its eventfd). With a limit of 1024, 8
    // login threads and 1 worker it is 942.
    const long budget = fileLimit - 64 - 2L * options.loginThreads - 2L * options.threads;
    // Rounds up, so that the hosts needed fit the budget: for 10000 clients and a budget of 942,
    // (10000 + 941) / 942 gives 11 peers per host. With no budget left, hosts are filled as far as
    // the option allows.
    peersPerHost = budget <= 0 ? 4095 : static_cast<int>((options.clients + budget - 1) / budget);
    peersPerHost = std::clamp(peersPerHost, 1, 4095);
  }
  if (enet_initialize() != 0) {
    std::cerr << "fourinarow-loadgen: ENet did not start\n";
    return EXIT_FAILED;
  }

  LocalServer localServer;
  ServerUrl url;
  pid_t serverPid = options.serverPid;
  if (options.startServer) {
    // Every login comes from 127.0.0.1: the per-address login and new-account limits are off.
    std::vector<std::string> extra = {"--login-limit", "0", "--account-limit", "0"};
    // The server's default hosts hold 10,240 connections; more need --max-ccu.
    if (options.clients + 16 > 10240) extra.insert(extra.end(), {"--max-ccu", std::to_string(options.clients + 16)});
    extra.insert(extra.end(), options.serverArgs.begin(), options.serverArgs.end());
    const std::string binary = options.serverBinary.empty() ? DefaultServerBinary() : options.serverBinary;
    if (!localServer.Start(binary, extra)) {
      std::cerr << "fourinarow-loadgen: the server " << binary << " did not start\n" << localServer.LogTail();
      return EXIT_FAILED;
    }
    url = *ParseUrl(localServer.Url());
    serverPid = localServer.pid();
    // The pause comes before rssIdle is read, so memory the server takes in this time belongs to
    // the idle figure and isn't charged to the clients.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } else {
    // front() is valid because ParseOptions refuses an empty --server without --start-server.
    // `url` only names the server in the report; the logins go through `urls`.
    url = *ParseUrl(SplitServers(options.server).front());
  }
  std::vector<ServerUrl> urls;
  if (options.startServer) {
    urls.push_back(url);
  } else {
    for (const std::string& server : SplitServers(options.server)) urls.push_back(*ParseUrl(server));
  }
  // Read before any bot logs in, as the base for the memory per client. Throughout, -1 marks a
  // figure that was not measured.
  const long rssIdle = serverPid > 0 ? ReadRssKib(serverPid) : -1;

  RunState state(options);
  state.unlimitedSeats = !hold && options.matchesPerClient == 0;
  // A seat is one client's part in one match. The product is taken in 64 bits because 100000
  // clients x 1000000 matches is far beyond an int. In a hold each client takes one seat.
  state.seatsLeft = hold ? options.clients : int64_t{options.clients} * options.matchesPerClient;
  // This must be set before the polling loop, which ends as soon as the count is 0.
  state.botsActive = options.clients;
  // With --login-first the gate stays shut until the loop below has seen the last login.
  state.connectGate = !options.loginFirst;
  // In a hold, measuring is off through the ramp and on only between holdStartUs and holdEndUs.
  state.measuring = !hold;

  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < options.threads; ++t) {
    workers.push_back(std::make_unique<Worker>(t, state));
    workers.back()->SetHostCapacity(peersPerHost);
  }
  std::vector<Bot*> bots;
  // The process id and the clock make the custom ids new on each run, even when the seed is the
  // same.
  const std::string runId = std::to_string(options.seed) + "-" + std::to_string(getpid()) + "-" +
                            std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  for (int i = 0; i < options.clients; ++i) {
    auto bot = std::make_unique<Bot>();
    bot->index = i;
    bot->customId = "loadgen-" + runId + "-" + std::to_string(i);
    // Gives each bot its own sequence that a later run with the same seed repeats: seed 1 and bot
    // 3 give 1000006. There are at most 100000 clients, fewer than the factor, so neighbouring
    // seeds don't share values.
    bot->random.seed(options.seed * 1000003ULL + static_cast<uint64_t>(i));
    // The plain pointer is taken before ownership moves to the worker, and it stays valid while
    // `workers` lives. The position in `bots` equals the bot's index, which LoginLoop depends on.
    bots.push_back(bot.get());
    workers[static_cast<size_t>(i) % workers.size()]->Adopt(std::move(bot));
  }
  EchoServer echo;
  const size_t chipBytes = ChipPacketBytes();
  if (options.echo) {
    if (!echo.Start()) {
      std::cerr << "fourinarow-loadgen: the echo server did not start\n";
      return EXIT_FAILED;
    }
    // The probe goes to one worker only and must be added before the threads start. In a hold it
    // sends at the same rate as one match, otherwise 20 times a second.
    workers[0]->AddEchoProbe(echo.port(), chipBytes, hold ? options.rate : 20.0);
  }

  const double cpuStart = serverPid > 0 ? ReadCpuSeconds(serverPid) : -1;
  const int64_t startUs = NowUs();
  std::vector<std::thread> workerThreads;
  // Each thread refers to the element of `workers`, so the vector must not grow or shrink until
  // the join. All bots are adopted by now, as Adopt requires.
  for (auto& worker : workers) workerThreads.emplace_back([&worker] { worker->Run(); });
  // Sized in full beforehand, because each login thread keeps a reference to its element and
  // growth would move them.
  std::vector<Stats> loginStats(static_cast<size_t>(options.loginThreads));
  std::atomic<size_t> nextLogin{0};
  std::atomic<int> loginsDone{0};
  std::vector<std::thread> loginThreads;
  for (int t = 0; t < options.loginThreads; ++t) {
    // `t` is captured by value since the loop changes it while the threads start; the other names
    // outlive the join.
    loginThreads.emplace_back([&, t] {
      LoginLoop(urls, workers, bots, nextLogin, loginStats[static_cast<size_t>(t)], loginsDone, options.loginRate,
                startUs, options.titleId);
    });
  }

  // The run's phases, watched from here.
  int64_t loginsEndUs = 0, holdStartUs = 0, holdEndUs = 0, lastProgressUs = startUs;
  long rssAfterLogins = -1, rssHold = -1;
  double cpuHoldStart = -1, cpuHoldEnd = -1;
  int inGameAtHold = 0;
  int rampInGame = 0;
  int64_t rampChangedUs = startUs;
  bool timedOut = false;
  const int64_t deadlineUs = startUs + static_cast<int64_t>(options.durationSeconds * 1e6);
  const int64_t graceUs = 15 * 1000 * 1000;
  // The phases are driven from here by polling every 20 ms, so their marks are that coarse. The
  // order inside a pass matters: the end of the logins is noted before the start of the hold is
  // tested.
  while (state.botsActive.load() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t now = NowUs();
    if (loginsEndUs == 0 && loginsDone.load() == options.clients) {
      loginsEndUs = now;
      if (options.loginFirst) {
        // Read before the gate opens, so that the figure has the logins in it but no realtime
        // connections.
        if (serverPid > 0) rssAfterLogins = ReadRssKib(serverPid);
        state.connectGate = true;
      }
    }
    // The ramp ends when every connected client is in a game (of an odd number one is left without a
    // partner), or when no more joined a game for 5 s.
    const int inGame = state.botsInGame.load();
    if (inGame != rampInGame) {
      rampInGame = inGame;
      rampChangedUs = now;
    }
    // Halving and doubling rounds down to whole pairs: with 7 active clients, 6 in a game are
    // enough. As clients drop out, the number needed falls with them.
    if (hold && loginsEndUs > 0 && holdStartUs == 0 &&
        (inGame >= state.botsActive.load() / 2 * 2 || now - rampChangedUs > 5000000 || now > deadlineUs)) {
      holdStartUs = now;
      inGameAtHold = state.botsInGame.load();
      if (serverPid > 0) cpuHoldStart = ReadCpuSeconds(serverPid);
      state.measuring = true;
      if (!options.quiet) std::fprintf(stderr, "hold: %d clients in a game, %.0f s\n", inGameAtHold, options.holdSeconds);
    }
    if (hold && holdStartUs > 0 && holdEndUs == 0 && now - holdStartUs >= static_cast<int64_t>(options.holdSeconds * 1e6)) {
      holdEndUs = now;
      state.measuring = false;
      // The readings come before stopAll so that they show the server with its matches still
      // going, not with clients leaving.
      if (serverPid > 0) {
        rssHold = ReadRssKib(serverPid);
        cpuHoldEnd = ReadCpuSeconds(serverPid);
      }
      state.stopAll = true;
    }
    if (!hold && now > deadlineUs) {
      // In an open-ended run the deadline is the planned end: bots stop looking for matches, those
      // under way get 15 s more, and timedOut stays false. A counted run that gets here has missed
      // its goal, so it is stopped at once and fails.
      if (state.unlimitedSeats) {
        state.stopSeeking = true;
        if (now > deadlineUs + graceUs) state.stopAll = true;
      } else if (!state.stopAll.load()) {
        timedOut = true;
        state.stopAll = true;
      }
    }
    // Once the logins are over, the deadline itself starts the hold above, so this applies only
    // when logins are still unfinished 15 s after it. A hold that has begun runs its full length
    // whatever --duration says.
    if (hold && holdStartUs == 0 && now > deadlineUs + graceUs) {
      timedOut = true;
      state.stopAll = true;
    }
    if (!options.quiet && now - lastProgressUs >= 2000000) {
      lastProgressUs = now;
      std::fprintf(stderr, "%.1f s: logins %d/%d, active %d, in a game %d, matches %" PRId64 "\n",
                   Seconds(now - startUs), loginsDone.load(), options.clients, state.botsActive.load(),
                   state.botsInGame.load(), state.matchesFinished.load());
    }
  }
  // Taken before the joins, so the time the threads need to wind down isn't part of the run.
  const int64_t endUs = NowUs();
  for (auto& thread : loginThreads) thread.join();
  for (auto& thread : workerThreads) thread.join();
  // The workers have disconnected by now, as Run() does before it returns, so the memory read next
  // is that of a server whose clients have left.
  const double cpuEnd = serverPid > 0 ? ReadCpuSeconds(serverPid) : -1;
  const long rssEnd = serverPid > 0 ? ReadRssKib(serverPid) : -1;
  echo.Stop();

  // The threads are joined, so their statistics can be read and merged without locks.
  Stats stats;
  size_t hosts = 0;
  for (auto& worker : workers) {
    stats.Merge(worker->stats());
    hosts += worker->HostCount();
  }
  for (Stats& logins : loginStats) stats.Merge(logins);

  // The report.
  const int64_t expected = hold || state.unlimitedSeats ? -1 : int64_t{options.clients} * options.matchesPerClient / 2;
  std::printf("fourinarow-loadgen: %d clients on %d threads, %zu ENet hosts (%d peers each), server %s\n",
              options.clients, options.threads, hosts, peersPerHost,
              ("http://" + url.host + ":" + std::to_string(url.port)).c_str());
  // If the run ended before the logins did, its end is used instead.
  const double loginSeconds = Seconds((loginsEndUs > 0 ? loginsEndUs : endUs) - startUs);
  std::printf("logins: %" PRId64 " ok in %.2f s: %.0f logins/s; one login %s\n", stats.logins, loginSeconds,
              static_cast<double>(stats.logins) / std::max(loginSeconds, 1e-6), Percentiles(stats.loginUs).c_str());
  const int matchedOnce = state.botsMatchedOnce.load();
  // The floor of 1 microsecond keeps the divisor above zero when no bot got into a match; the rate
  // then prints as 0.
  const double firstMatchSeconds = Seconds(std::max<int64_t>(state.lastFirstMatchUs.load() - startUs, 1));
  {
    // Shows how evenly the bots were spread over the nodes. The port alone tells nodes apart here,
    // and bots whose login gave no address have port 0 and are left out.
    std::map<int, int> perPort;
    for (const Bot* bot : bots) {
      if (bot->realtimePort > 0) ++perPort[bot->realtimePort];
    }
    int busiest = 0;
    for (const auto& [port, count] : perPort) busiest = std::max(busiest, count);
    std::printf("realtime addresses in the login answers: %zu ports, at most %d clients sent to one\n", perPort.size(),
                busiest);
  }
  std::printf("login to first game start: %d clients in %.2f s: %.0f clients/s\n", matchedOnce, firstMatchSeconds,
              matchedOnce / firstMatchSeconds);
  std::printf("matchmaking (seat taken to game start): %s\n", Percentiles(stats.matchmakingUs).c_str());
  const int64_t matches = state.matchesFinished.load();
  if (hold) {
    // If the hold never began or never ended, the difference is zero or negative and the floor
    // takes its place.
    const double holdSeconds = Seconds(std::max<int64_t>(holdEndUs - holdStartUs, 1));
    std::printf("hold: %d clients in a game at the start, %.1f s at %.1f chips/s per match\n", inGameAtHold,
                holdSeconds, options.rate);
    std::printf("matches: %" PRId64 " finished (games of the hold and its ramp)\n", matches);
  } else {
    // Measured to the last finished match and not to the end of the run, so the time for leaving
    // doesn't lower the rate.
    const double matchSeconds = Seconds(std::max<int64_t>(state.lastMatchUs.load() - startUs, 1));
    std::printf("matches: %" PRId64 " finished", matches);
    if (expected >= 0) std::printf(" of %" PRId64, expected);
    std::printf(" in %.2f s: %.1f matches/s", matchSeconds, static_cast<double>(matches) / matchSeconds);
    if (!state.unlimitedSeats) std::printf(" (%" PRId64 " seats never taken)", state.seatsLeft.load());
    std::printf("\n");
  }
  std::printf("chips: %" PRId64 " sent, %" PRId64 " room events received; games started %" PRId64 ", ended %" PRId64
              " (each bot counting its own)\n",
              stats.movesSent, stats.eventsReceived, stats.gamesStarted, stats.gamesEnded);
  if (stats.moves > 0) std::printf("sent to another node for their room: %" PRId64 " bots\n", stats.moves);
  std::vector<int32_t> latency = stats.eventLatencyUs;
  std::printf("event latency (code 7, mover's send to opponent's receipt): %s\n", Percentiles(latency).c_str());
  // The second condition limits this split to a run with a single pair. Index 0 is the master, as
  // in Bot::MyIndex.
  for (size_t mover = 0; mover < 2 && options.clients == 2; ++mover) {
    std::printf("  chips of player %zu (the %s): %s\n", mover, mover == 0 ? "master" : "joiner",
                Percentiles(stats.eventLatencyByMoverUs[mover]).c_str());
  }
  if (options.echo) {
    std::vector<int32_t> echoUs = stats.echoUs;
    std::printf("raw ENet echo round trip (%zu-byte packets): %s\n", chipBytes, Percentiles(echoUs).c_str());
    if (!latency.empty() && !echoUs.empty()) {
      // Each figure covers two trips over loopback: mover to server to opponent, and probe to echo
      // server and back. 120 us against 60 us prints 2.00. The floor of 1 avoids dividing by zero.
      std::printf("relay / echo: median %.2f, p99 %.2f\n",
                  static_cast<double>(Quantile(latency, 0.5)) / std::max(Quantile(echoUs, 0.5), 1),
                  static_cast<double>(Quantile(latency, 0.99)) / std::max(Quantile(echoUs, 0.99), 1));
    }
  }
  if (serverPid > 0) {
    // Outside a hold there is no reading under load, so the one from the end of the run is used.
    const long rssLoaded = hold ? rssHold : rssEnd;
    std::printf("server: pid %d, RSS idle %ld KiB", static_cast<int>(serverPid), rssIdle);
    if (rssAfterLogins >= 0) std::printf(", after the logins %ld KiB", rssAfterLogins);
    std::printf(", %s %ld KiB: %.2f KiB per client over idle", hold ? "in the hold" : "at the end", rssLoaded,
                static_cast<double>(rssLoaded - rssIdle) / options.clients);
    // Present only with --login-first; it separates what the realtime connections and matches cost
    // from what the logins cost.
    if (rssAfterLogins >= 0) {
      std::printf(", %.2f KiB over after the logins", static_cast<double>(rssLoaded - rssAfterLogins) / options.clients);
    }
    std::printf("; %ld KiB after every client left\n", rssEnd);
    if (hold && cpuHoldStart >= 0 && holdEndUs > holdStartUs) {
      const double seconds = Seconds(holdEndUs - holdStartUs);
      // The share is of one core, so a server busy on several threads can pass 100%: 6 s of CPU in
      // a 4 s hold is 150%.
      std::printf("server CPU over the hold: %.2f s in %.1f s: %.1f%% of one core\n", cpuHoldEnd - cpuHoldStart,
                  seconds, 100.0 * (cpuHoldEnd - cpuHoldStart) / seconds);
    }
    const double seconds = Seconds(endUs - startUs);
    std::printf("server CPU over the run: %.2f s in %.1f s: %.1f%% of one core\n", cpuEnd - cpuStart, seconds,
                100.0 * (cpuEnd - cpuStart) / seconds);
  }
  rusage self{};
  // RUSAGE_SELF adds up all threads of this process, the login threads included. On Linux
  // ru_maxrss is in KiB.
  getrusage(RUSAGE_SELF, &self);
  const double selfCpu = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                         static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
  std::printf("load generator: CPU %.2f s (%.1f%% of one core), max RSS %ld KiB\n", selfCpu,
              100.0 * selfCpu / Seconds(endUs - startUs), self.ru_maxrss);
  std::printf("errors: %" PRId64, stats.ErrorTotal());
  if (stats.ErrorTotal() > 0) {
    // The first kind printed opens the bracket and later ones follow a comma. The position in
    // `errors` is the ErrorKind value, so kinds without errors are skipped without shifting the
    // names.
    const char* separator = " (";
    for (size_t k = 0; k < stats.errors.size(); ++k) {
      if (stats.errors[k] == 0) continue;
      std::printf("%s%s %" PRId64, separator, ErrorName(static_cast<ErrorKind>(k)), stats.errors[k]);
      separator = ", ";
    }
    std::printf(")");
  }
  std::printf("%s\n", timedOut ? "; the run reached --duration before its end" : "");
  for (const std::string& sample : stats.errorSamples) std::printf("  %s\n", sample.c_str());
  std::fflush(stdout);

  if (options.startServer) {
    // The server is stopped after the report has been flushed. A bad exit of the server is only
    // mentioned and doesn't change this program's status.
    int status = localServer.Stop();
    if (status != 0) std::fprintf(stderr, "fourinarow-loadgen: the server exited with %d\n", status);
  }
  enet_deinitialize();
  // With expected at -1, in a hold or an open-ended run, the number of matches can't fail the run;
  // errors and a timeout still can.
  const bool complete = expected < 0 || matches >= expected;
  return stats.ErrorTotal() == 0 && complete && !timedOut ? 0 : EXIT_FAILED;
}
