// Throughput of fourinarow-server over HTTP on loopback, the real binary on a temporary database:
// logins of new and of returning accounts, player-data writes, and a leaderboard read around the
// player on a board of 100,000 players, each on both storages side by side (/sqlite: a temporary
// file; /postgres: a fresh database on a throwaway PostgreSQL cluster, see tests/support/PgCluster.h).
// Every write is committed before it is acknowledged: on SQLite durable on disk (WAL,
// synchronous=FULL), so its write figures are bounded by the disk's flush rate; the throwaway
// cluster runs with fsync off, so its figures show the server and the database's work, not a disk.
//
//   build/bin/server_bench --benchmark_min_time=2
//   build/bin/server_bench --benchmark_filter=/postgres     # one storage only
//   FOURINAROW_SERVER_ARGS="--read-threads 8" build/bin/server_bench ...   (more server options)
//   FOURINAROW_BOARD_CACHE=/tmp/board.db build/bin/server_bench ...        (seed the SQLite board once)
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "server/storage/Crypto.h"
#include "server/storage/PostgresStorage.h"
#include "server/storage/SqliteStorage.h"
#include "support/PgCluster.h"
#include "support/ServerProcess.h"

namespace {
using fourinarow::testing::PgCluster;
using fourinarow::testing::PgDatabase;
using fourinarow::testing::ServerProcess;
using fourinarow::testing::ServerProcessOptions;
using fourinarow::testing::TempDir;
using nlohmann::json;

constexpr int BOARD_PLAYERS = 100'000;

enum class Store { Sqlite, Postgres };

// One server per kind of benchmark and storage, started on first use and kept for the whole run.
struct RunningServer {
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<PgDatabase> database;
  std::unique_ptr<ServerProcess> process;
};

// A fresh database: an SQLite file in `dir`, or a database on the run's PostgreSQL cluster.
std::string NewDatabase(Store store, TempDir& dir, const std::string& name, std::unique_ptr<PgDatabase>& database) {
  if (store == Store::Sqlite) return dir.File(name + ".db");
  database = std::make_unique<PgDatabase>(*PgCluster::Shared());
  return database->url();
}

// True when the storage can be measured; otherwise the benchmark is skipped with the reason.
bool Available(benchmark::State& state, Store store) {
  if (store == Store::Sqlite || PgCluster::Shared()) return true;
  state.SkipWithError(PgCluster::UnavailableReason().c_str());
  return false;
}
// The request log is turned down to warnings so that the figures measure the server, not the log file;
// the rate limits are off, since every request comes from one address.
RunningServer StartServer(std::unique_ptr<TempDir> dir, const std::string& dbPath) {
  RunningServer running;
  ServerProcessOptions options{.dbPath = dbPath, .extraArgs = {"--log-level", "warning", "--threads", "64", "--title-id", "BENCH",
                                                                "--login-limit", "0", "--account-limit", "0",
                                                                "--write-limit", "0", "--event-limit", "0"}};
  // Further options from the environment, split at spaces, to compare server settings.
  if (const char* extra = std::getenv("FOURINAROW_SERVER_ARGS")) {
    std::istringstream words(extra);
    for (std::string word; words >> word;) options.extraArgs.push_back(word);
  }
  running.process = std::make_unique<ServerProcess>(options);
  if (!running.process->Start()) std::abort();
  running.dir = std::move(dir);
  return running;
}

// Every server of the run, started on first use by whichever benchmark thread comes first.
struct Servers {
  // NOTE: the PostgreSQL cluster is made first, so that it is stopped after the servers on it.
  Servers() { PgCluster::Shared(); }
  std::mutex mutex;
  RunningServer plain[2];
  RunningServer board[2];
};

Servers& AllServers() {
  static Servers servers;
  return servers;
}

ServerProcess& PlainServer(Store store) {
  Servers& all = AllServers();
  std::lock_guard<std::mutex> lock(all.mutex);
  RunningServer& server = all.plain[static_cast<int>(store)];
  if (!server.process) {
    auto dir = std::make_unique<TempDir>();
    std::unique_ptr<PgDatabase> database;
    std::string path = NewDatabase(store, *dir, "bench", database);
    server = StartServer(std::move(dir), path);
    server.database = std::move(database);
  }
  return *server.process;
}

// Seeds the board through the storage itself (so that the bucket counts are right), on as many
// threads as the storage lets write at once.
void SeedBoard(fourinarow::server::Storage& storage, int threads) {
  std::vector<int> scores(BOARD_PLAYERS);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> score(1, 99998);
  for (int& value : scores) value = score(random);
  std::vector<std::thread> seeders;
  for (int t = 0; t < threads; ++t) {
    seeders.emplace_back([&, t] {
      for (int i = t; i < BOARD_PLAYERS; i += threads) {
        fourinarow::server::LoginParams params;
        params.customIdHash = fourinarow::server::Sha256Hex("board-" + std::to_string(i));
        params.ticketHash = fourinarow::server::Sha256Hex("seed-ticket-" + std::to_string(i));
        params.ticketExpiresAt = 0;
        params.now = 1;
        auto outcome = storage.Login(params);
        if (!outcome.ok()) std::abort();
        (void)storage.SetStatistics(outcome->info.account.playerId, {{"HighScore", scores[i]}}, 1);
      }
    });
  }
  for (auto& seeder : seeders) seeder.join();
}

// A server on a database seeded with BOARD_PLAYERS accounts whose "HighScore" values are spread
// at random; the custom ids are "board-0" ... "board-99999".
ServerProcess& BoardServer(Store store) {
  Servers& all = AllServers();
  std::lock_guard<std::mutex> lock(all.mutex);
  RunningServer& server = all.board[static_cast<int>(store)];
  if (!server.process) {
    auto dir = std::make_unique<TempDir>();
    std::unique_ptr<PgDatabase> database;
    std::string path = NewDatabase(store, *dir, "board", database);
    // A seeded SQLite board takes a minute to build: with FOURINAROW_BOARD_CACHE set, it is built
    // there once and copied for every later run.
    const char* cache = store == Store::Sqlite ? std::getenv("FOURINAROW_BOARD_CACHE") : nullptr;
    if (cache && std::filesystem::exists(cache)) {
      std::filesystem::copy_file(cache, path);
    } else if (store == Store::Sqlite) {
      {
        auto storage = fourinarow::server::SqliteStorage::Open(
            {.path = path, .durability = fourinarow::server::Durability::Normal});
        if (!storage.ok()) std::abort();
        SeedBoard(**storage, 1);
      }
      if (cache) std::filesystem::copy_file(path, cache);
    } else {
      auto storage = fourinarow::server::PostgresStorage::Open({.url = path, .poolSize = 8});
      if (!storage.ok()) std::abort();
      SeedBoard(**storage, 8);
      // What autovacuum would do to a board of this size soon after: statistics for the planner and
      // a visibility map, so that the rank counts are read from the index alone.
      if (!database->Exec("VACUUM ANALYZE")) std::abort();
    }
    server = StartServer(std::move(dir), path);
    server.database = std::move(database);
  }
  return *server.process;
}

std::unique_ptr<httplib::Client> Connect(const ServerProcess& server) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  return client;
}

json Post(httplib::Client& client, const std::string& path, const json& body, const std::string& ticket = {}) {
  httplib::Headers headers;
  if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
  auto result = client.Post(path.c_str(), headers, body.dump(), "application/json");
  if (!result || result->status != 200) return nullptr;
  return json::parse(result->body);
}

std::string LoginTicket(httplib::Client& client, const std::string& customId) {
  json answer = Post(client, "/v1/login/custom-id", {{"titleId", "BENCH"}, {"customId", customId}});
  return answer.is_null() ? std::string() : answer["sessionTicket"].get<std::string>();
}

std::atomic<int> gNextDevice{0};

void BM_LoginNewAccount(benchmark::State& state, Store store) {
  if (!Available(state, store)) return;
  auto client = Connect(PlainServer(store));
  for (auto _ : state) {
    std::string ticket = LoginTicket(*client, "new-" + std::to_string(gNextDevice++));
    if (ticket.empty()) state.SkipWithError("login failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_LoginNewAccount, sqlite, Store::Sqlite)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoginNewAccount, postgres, Store::Postgres)->Threads(1)->Threads(8)->UseRealTime();

void BM_LoginReturningAccount(benchmark::State& state, Store store) {
  if (!Available(state, store)) return;
  auto client = Connect(PlainServer(store));
  std::string device = "returning-" + std::to_string(state.thread_index());
  LoginTicket(*client, device);
  for (auto _ : state) {
    if (LoginTicket(*client, device).empty()) state.SkipWithError("login failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_LoginReturningAccount, sqlite, Store::Sqlite)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoginReturningAccount, postgres, Store::Postgres)->Threads(1)->Threads(8)->UseRealTime();

void BM_PlayerDataWrite(benchmark::State& state, Store store) {
  if (!Available(state, store)) return;
  auto client = Connect(PlainServer(store));
  std::string ticket = LoginTicket(*client, "writer-" + std::to_string(state.thread_index()));
  int n = 0;
  for (auto _ : state) {
    json body = {{"data", {{"playerXP", std::to_string(n++)}}}, {"visibility", "private"}};
    if (Post(*client, "/v1/player-data/update", body, ticket).is_null()) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_PlayerDataWrite, sqlite, Store::Sqlite)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayerDataWrite, postgres, Store::Postgres)->Threads(1)->Threads(8)->UseRealTime();

void BM_LeaderboardAroundPlayer100k(benchmark::State& state, Store store) {
  if (!Available(state, store)) return;
  auto client = Connect(BoardServer(store));
  // Ten players spread over the board, each with a session.
  std::vector<std::string> tickets;
  for (int i = 0; i < 10; ++i) tickets.push_back(LoginTicket(*client, "board-" + std::to_string(i * 9973)));
  size_t next = 0;
  json body = {{"statistic", "HighScore"}, {"maxResults", state.range(0)}};
  for (auto _ : state) {
    json answer = Post(*client, "/v1/leaderboard/around-player", body, tickets[next++ % tickets.size()]);
    if (answer.is_null() || answer["entries"].size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("leaderboard read failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_LeaderboardAroundPlayer100k, sqlite, Store::Sqlite)->Arg(25)->Arg(100)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_LeaderboardAroundPlayer100k, postgres, Store::Postgres)
    ->Arg(25)
    ->Arg(100)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
