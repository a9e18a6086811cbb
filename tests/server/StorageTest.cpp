// Both storages, SQLite on a temporary file and PostgreSQL on a fresh database of the test cluster:
// leaderboard windows and ranks, sessions, currency bounds, player-data visibility, concurrent writes
// and reopening a database; then the SQLite file's migrations.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/storage/PostgresStorage.h"
#include "server/storage/SessionStore.h"
#include "server/storage/SqliteSchema.h"
#include "server/storage/SqliteStorage.h"
#include "support/PgCluster.h"
#include "support/ServerProcess.h"
#include "support/StorageParam.h"

namespace fourinarow::server {
namespace {
using fourinarow::testing::PgCluster;
using fourinarow::testing::PgDatabase;
using fourinarow::testing::StorageKind;
using fourinarow::testing::TempDir;

// The tests hand every time to the storage themselves, so expiry is checked without waiting.
// NewPlayer lets its tickets expire at NOW + 100, which puts lookups at NOW + 99 and NOW + 100 on
// the two sides of the limit.
constexpr int64_t NOW = 1'700'000'000;

// Each test runs against its own storage, opened in SetUp on a fresh file or database, so tests
// may reuse player names and expect an empty board at the start.
class StorageTest : public ::testing::TestWithParam<StorageKind> {
 protected:
  void SetUp() override {
    // The requirement is checked before the next line dereferences the shared cluster.
    FOURINAROW_REQUIRE_STORAGE(GetParam());
    if (GetParam() == StorageKind::Postgres) _database = std::make_unique<PgDatabase>(*PgCluster::Shared());
    auto opened = Open();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use storage
    // without a null check.
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    storage = std::move(*opened);
  }

  // Opens the test's database (again).
  Result<std::unique_ptr<Storage>> Open() {
    // A call returns a new storage object on the same file or database and leaves the storage
    // member alone. A test that wants a real reopening has to reset that member first.
    if (GetParam() == StorageKind::Sqlite) {
      auto opened = SqliteStorage::Open({.path = _dir.File("server.db")});
      if (!opened.ok()) return opened.status();
      // The concrete pointer is taken out of its Result and converted to the base class, because
      // both kinds share one return type.
      return std::unique_ptr<Storage>(std::move(*opened));
    }
    // The pool is as large as the number of writer threads in the two concurrent tests.
    auto opened = PostgresStorage::Open({.url = _database->url(), .poolSize = 8});
    if (!opened.ok()) return opened.status();
    return std::unique_ptr<Storage>(std::move(*opened));
  }

  // Marks the closed database as written by a server of another schema version.
  void SetSchemaVersion(int version) {
    if (GetParam() == StorageKind::Sqlite) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(_dir.File("server.db").c_str(), &db), SQLITE_OK);
      std::string pragma = "PRAGMA user_version = " + std::to_string(version);
      ASSERT_EQ(sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    } else {
      std::string error;
      ASSERT_TRUE(_database->Exec("UPDATE schema_version SET version = " + std::to_string(version), &error)) << error;
    }
  }

  // Creates an account and returns its player id.
  std::string NewPlayer(const std::string& customId, const std::string& ticketHash = {}) {
    // The hashes are plain readable strings derived from customId: "one" gives "hash-one", which a
    // test can pass to Login again to reach the same account. The 1000 coins are the starting
    // balance that the currency checks count from.
    LoginParams params;
    params.customIdHash = "hash-" + customId;
    params.ticketHash = ticketHash.empty() ? "ticket-" + customId : ticketHash;
    params.ticketExpiresAt = NOW + 100;
    params.now = NOW;
    params.initialCoins = 1000;
    auto outcome = storage->Login(params);
    // This cannot be an ASSERT, which expands to a plain return and so needs a function returning
    // void.
    EXPECT_TRUE(outcome.ok()) << outcome.status().message();
    return outcome->info.account.playerId;
  }

  void SetScore(const std::string& playerId, int64_t value) {
    // A failed ASSERT in this helper leaves only the helper. The failure is recorded, but the
    // calling test goes on.
    ASSERT_TRUE(storage->SetStatistics(playerId, {{"Score", value}}, NOW).ok());
  }

  // Members are destroyed in reverse order, so the storage closes before the database and the
  // directory it uses go away. Keep storage declared last.
  TempDir _dir;
  // Stays null for SQLite.
  std::unique_ptr<PgDatabase> _database;
  std::unique_ptr<Storage> storage;
};

// "name@position ..." for a list of entries, with the test's own names for the players.
std::string Describe(const std::vector<LeaderboardEntry>& entries, std::map<std::string, std::string>& names) {
  std::string out;
  for (const auto& entry : entries) {
    if (!out.empty()) out += " ";
    // Looking up an unknown player id inserts an empty name, so such an entry shows as "@3" and
    // fails the comparison. This lookup is also why the map is not const.
    out += names[entry.playerId] + "@" + std::to_string(entry.position);
  }
  return out;
}

// Board of 10 players p0..p9 with Score 100, 90, ..., 10 (p0 first).
TEST_P(StorageTest, LeaderboardAroundPlayerCentresThePlayerWithinTheBoard) {
  std::map<std::string, std::string> ids;  // test name -> player id
  std::map<std::string, std::string> names;  // player id -> test name
  for (int i = 0; i < 10; ++i) {
    std::string name = "p" + std::to_string(i);
    ids[name] = NewPlayer(name);
    names[ids[name]] = name;
    SetScore(ids[name], 100 - 10 * i);
  }
  struct Case {
    const char* player;
    int maxResults;
    std::vector<std::string> expected;  // names in board order
    int64_t firstPosition;
  };
  // With room on both sides, (maxResults - 1) / 2 entries stand above the player: 2 of 5, but 1 of
  // 4, so p5 with 4 starts at position 4. Near an end the window slides to stay full: p9 with 5
  // would start at 7 and hold three entries, so it starts at 5.
  const std::vector<Case> cases = {
      {"p5", 5, {"p3", "p4", "p5", "p6", "p7"}, 3},
      {"p5", 4, {"p4", "p5", "p6", "p7"}, 4},  // an even count leaves the extra entry below
      {"p0", 5, {"p0", "p1", "p2", "p3", "p4"}, 0},  // at the top: all entries below
      {"p1", 5, {"p0", "p1", "p2", "p3", "p4"}, 0},
      {"p9", 5, {"p5", "p6", "p7", "p8", "p9"}, 5},  // at the bottom: all entries above
      {"p8", 5, {"p5", "p6", "p7", "p8", "p9"}, 5},
      {"p4", 1, {"p4"}, 4},
      {"p4", 100, {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.player) + " max " + std::to_string(c.maxResults));
    auto entries = storage->LeaderboardAroundPlayer("Score", ids[c.player], c.maxResults);
    ASSERT_TRUE(entries.ok());
    std::vector<std::string> got;
    for (size_t i = 0; i < entries->size(); ++i) {
      const LeaderboardEntry& entry = (*entries)[i];
      got.push_back(names[entry.playerId]);
      EXPECT_EQ(entry.position, c.firstPosition + static_cast<int64_t>(i));
      // No two scores are equal here, so the position gives the value: position 3 must hold 100 -
      // 30 = 70.
      EXPECT_EQ(entry.value, 100 - 10 * entry.position);
    }
    EXPECT_EQ(got, c.expected);
  }
}

// All accounts are created with the same NOW, so a creation timestamp cannot settle the ties. The
// order in which the accounts were made has to.
TEST_P(StorageTest, EqualValuesRankByAccountAgeOnEveryView) {
  // a (50), b (70), c (50), d (50), e (30): board order b, a, c, d, e.
  std::map<std::string, std::string> ids, names;
  for (auto [name, score] : std::vector<std::pair<std::string, int>>{{"a", 50}, {"b", 70}, {"c", 50}, {"d", 50},
                                                                     {"e", 30}}) {
    ids[name] = NewPlayer(name);
    names[ids[name]] = name;
    SetScore(ids[name], score);
  }
  auto namesOf = [&](const std::vector<LeaderboardEntry>& entries) { return Describe(entries, names); };
  EXPECT_EQ(namesOf(*storage->LeaderboardTop("Score", 0, 10)), "b@0 a@1 c@2 d@3 e@4");
  // The second argument is the first position wanted. Positions stay those of the whole board and
  // do not restart at 0 for the page.
  EXPECT_EQ(namesOf(*storage->LeaderboardTop("Score", 2, 2)), "c@2 d@3");
  // A start beyond the five entries gives an empty list, not an error.
  EXPECT_EQ(namesOf(*storage->LeaderboardTop("Score", 7, 2)), "");
  EXPECT_EQ(namesOf(*storage->LeaderboardAroundPlayer("Score", ids["c"], 3)), "a@1 c@2 d@3");
  EXPECT_EQ(namesOf(*storage->LeaderboardAroundPlayer("Score", ids["a"], 3)), "b@0 a@1 c@2");
  EXPECT_EQ(namesOf(*storage->LeaderboardAroundPlayer("Score", ids["d"], 3)), "c@2 d@3 e@4");

  // A player without a value sees the end of the board; another statistic is another board.
  std::string late = NewPlayer("late");
  names[late] = "late";
  // The player without a value is not added to the result: both entries are real ones, the last
  // two of the five.
  EXPECT_EQ(namesOf(*storage->LeaderboardAroundPlayer("Score", late, 2)), "d@3 e@4");
  // Nobody has a HighScore, so there is no end of the board to show either.
  EXPECT_EQ(namesOf(*storage->LeaderboardAroundPlayer("HighScore", ids["a"], 5)), "");
}

// Ranks come from per-bucket counts kept up to date on every write: compare them with ranks computed
// here, over values that span many buckets (negative ones too) and players that move between them.
TEST_P(StorageTest, RanksStayExactAsValuesMoveAcrossTheBoard) {
  constexpr int PLAYERS = 120;
  // The fixed seed repeats the same moves on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(11);
  std::uniform_int_distribution<int64_t> wide(-5000, 5000);
  std::uniform_int_distribution<int64_t> narrow(-3, 3);  // many equal values
  std::vector<std::string> ids;
  std::map<std::string, int64_t> values;
  for (int i = 0; i < PLAYERS; ++i) ids.push_back(NewPlayer("rank-" + std::to_string(i)));
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < PLAYERS; ++i) {
      // Round 0 gives every player a value, so the ranks below always cover all 120.
      if (round > 0 && random() % 3 != 0) continue;  // later rounds move a third of the players
      int64_t value = (round == 2 ? narrow(random) : wide(random));
      // In the last round, players with an index divisible by 10 who are picked to move go to the
      // limits of the 32-bit range: 0, 20, 40 to the top, 10, 30, 50 to the bottom. Several then
      // share an extreme value and must still rank by age.
      if (round == 3 && i % 10 == 0) value = i % 20 == 0 ? INT32_MAX : INT32_MIN;
      values[ids[i]] = value;
      SetScore(ids[i], value);
    }
    // Expected order: value descending, then account creation (the order of ids).
    std::vector<int> order(PLAYERS);
    for (int i = 0; i < PLAYERS; ++i) order[i] = i;
    // The sort has to be stable: order starts as 0, 1, 2, ..., so equal values keep their creation
    // order, which is the tie rule being tested.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[ids[a]] > values[ids[b]]; });
    for (int rank = 0; rank < PLAYERS; ++rank) {
      const std::string& id = ids[order[rank]];
      // With a maximum of 1 the window holds just the player, so its position is the rank.
      auto entries = storage->LeaderboardAroundPlayer("Score", id, 1);
      ASSERT_TRUE(entries.ok());
      ASSERT_EQ(entries->size(), 1u);
      ASSERT_EQ((*entries)[0].position, rank) << "round " << round << " value " << values[id];
    }
  }
}

TEST_P(StorageTest, FriendsLeaderboardCountsPositionsAmongFriendsOnly) {
  std::map<std::string, std::string> ids, names;
  for (auto [name, score] : std::vector<std::pair<std::string, int>>{
           {"me", 40}, {"f1", 90}, {"f2", 10}, {"stranger", 60}, {"f3", 50}, {"f4", -1}}) {
    ids[name] = NewPlayer(name);
    names[ids[name]] = name;
    // A negative score in the table marks a player who gets no statistic at all. It is not a value
    // to store.
    if (score >= 0) SetScore(ids[name], score);
  }
  // Friends are added from the side of "me" only.
  for (const char* f : {"f1", "f2", "f3", "f4"}) {
    ASSERT_EQ(*storage->AddFriend(ids["me"], ids[f], NOW), FriendChange::Done);
  }
  auto namesOf = [&](const std::vector<LeaderboardEntry>& entries) { return Describe(entries, names); };
  // f4 has no Score and the stranger is no friend: f1 90, f3 50, me 40, f2 10.
  EXPECT_EQ(namesOf(*storage->FriendsLeaderboardAroundPlayer("Score", ids["me"], 3)), "f3@1 me@2 f2@3");
  // The player stands on the board along with the friends. On the full board the stranger's 60
  // would push f3 to 2 and "me" to 3; here they are at 1 and 2.
  EXPECT_EQ(namesOf(*storage->FriendsLeaderboardAroundPlayer("Score", ids["me"], 10)), "f1@0 f3@1 me@2 f2@3");
}

TEST_P(StorageTest, SessionsEndWhenTheyExpireOrTheAccountIsBanned) {
  std::string player = NewPlayer("one", "hash-of-ticket");
  // NOW + 99 is the last second of the ticket. The expiry time itself no longer counts, as the
  // lookup at NOW + 100 shows.
  auto live = storage->FindSession("hash-of-ticket", NOW + 99);
  ASSERT_TRUE(live.ok());
  ASSERT_TRUE(live->has_value());
  EXPECT_EQ((*live)->playerId, player);
  EXPECT_FALSE(storage->FindSession("hash-of-ticket", NOW + 100)->has_value()) << "expires at NOW + 100";
  // An unknown ticket is a successful lookup with no session in it, not an error.
  EXPECT_FALSE(storage->FindSession("hash-of-other", NOW)->has_value());

  ASSERT_TRUE(*storage->SetBanned(player, true));
  EXPECT_FALSE(storage->FindSession("hash-of-ticket", NOW)->has_value());
  ASSERT_TRUE(*storage->SetBanned(player, false));
  EXPECT_FALSE(storage->FindSession("hash-of-ticket", NOW)->has_value()) << "a ban ends the sessions for good";
  // The result tells whether the account exists, so an unknown id gives false.
  EXPECT_FALSE(*storage->SetBanned("0000000000000000", true));

  LoginParams again;
  // This is the hash NewPlayer made from "one". With createAccount off, an unknown hash must end
  // in AccountNotFound further down and not in a new account.
  again.customIdHash = "hash-one";
  again.createAccount = false;
  again.ticketHash = "hash-of-second";
  again.ticketExpiresAt = NOW + 100;
  again.now = NOW;
  // Lifting the ban allows new logins even though the old session stays ended.
  EXPECT_EQ(storage->Login(again)->status, LoginStatus::Ok);
  ASSERT_TRUE(*storage->SetBanned(player, true));
  again.ticketHash = "hash-of-third";
  EXPECT_EQ(storage->Login(again)->status, LoginStatus::AccountBanned);
  EXPECT_FALSE(storage->FindSession("hash-of-third", NOW)->has_value()) << "a refused login stores no session";
  again.customIdHash = "hash-nobody";
  EXPECT_EQ(storage->Login(again)->status, LoginStatus::AccountNotFound);
}

TEST_P(StorageTest, CurrencyBalanceStaysWithinZeroAndInt32Max) {
  std::string player = NewPlayer("coins");
  struct Step {
    int64_t delta;
    int64_t balance;
  };
  // The steps build on each other, starting from 1000: -25 gives 975, then -2000 stops at 0 and
  // not at -1025. 10 + INT32_MAX stops at INT32_MAX, and the 64-bit extremes must land on the
  // bounds in the same way. Reordering the steps changes the expected balances.
  const std::vector<Step> steps = {
      {-25, 975}, {-2000, 0}, {10, 10}, {INT32_MAX, INT32_MAX}, {5, INT32_MAX}, {INT64_MIN, 0}, {INT64_MAX, INT32_MAX},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("delta " + std::to_string(step.delta));
    // The returned value is the balance after the limits were applied, and a change cut short by
    // them still succeeds.
    auto balance = storage->AddCurrency(player, "CN", step.delta);
    ASSERT_TRUE(balance.ok()) << balance.status().message();
    EXPECT_EQ(*balance, step.balance);
  }
}

TEST_P(StorageTest, OthersReadOnlyPublicKeys) {
  std::string owner = NewPlayer("owner");
  // The flag after the values makes them public. Here it is false, so both keys start out private.
  ASSERT_TRUE(storage->SetPlayerData(owner, {{"playerXP", "12"}, {"adsRemoved", "false"}}, false, NOW).ok());
  ASSERT_TRUE(storage->SetPlayerData(owner, {{"guestAvatarID", "3"}}, true, NOW).ok());
  // Writing a key again changes its visibility too.
  ASSERT_TRUE(storage->SetPlayerData(owner, {{"adsRemoved", "true"}}, true, NOW).ok());

  // An empty key list asks for all keys, and the last argument says whether private ones are
  // included.
  auto own = storage->GetPlayerData(owner, {}, true);
  ASSERT_TRUE(own.ok() && own->has_value());
  // Three, not four: the second write of adsRemoved replaced the first.
  EXPECT_EQ((*own)->size(), 3u);
  auto others = storage->GetPlayerData(owner, {}, false);
  ASSERT_TRUE(others.ok() && others->has_value());
  EXPECT_EQ((*others)->size(), 2u);
  EXPECT_FALSE((*others)->count("playerXP"));
  EXPECT_EQ((*others)->at("adsRemoved").value, "true");
  // A private key and a missing one are both left out without an error, so the caller cannot tell
  // them apart.
  auto asked = storage->GetPlayerData(owner, {"playerXP", "guestAvatarID", "missing"}, false);
  ASSERT_TRUE(asked.ok() && asked->has_value());
  ASSERT_EQ((*asked)->size(), 1u);
  EXPECT_EQ((*asked)->at("guestAvatarID").value, "3");
  // An unknown player gives no map at all, which differs from a known player with nothing to show.
  EXPECT_FALSE(storage->GetPlayerData("FFFFFFFFFFFFFFFF", {}, false)->has_value());
}

TEST_P(StorageTest, ReopeningKeepsDataAndANewerSchemaIsRefused) {
  std::string player = NewPlayer("keeper");
  ASSERT_TRUE(storage->SetTitleData("photongameversion", "7").ok());
  SetScore(player, 5);
  // Closing the storage first makes the checks below read what was stored, not what the old object
  // may still hold.
  storage.reset();

  auto reopened = Open();
  ASSERT_TRUE(reopened.ok()) << reopened.status().message();
  // A new database has "1" here, so "7" also shows that opening again does not put the initial
  // value back.
  EXPECT_EQ((*reopened)->GetTitleData()->at("photongameversion"), "7");
  EXPECT_EQ((*reopened)->GetStatistics(player, {})->at(0).value, 5);
  // SetSchemaVersion expects a closed database.
  reopened->reset();

  SetSchemaVersion(99);
  auto refused = Open();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.status().message().find("newer"), std::string::npos) << refused.status().message();
}

// Concurrent writes share transactions; a write that fails is rolled back alone and its neighbours
// in the same transaction are kept.
TEST_P(StorageTest, ConcurrentWritesKeepTheirOwnOutcomes) {
  constexpr int THREADS = 8;
  constexpr int WRITES = 40;
  std::vector<std::string> players;
  for (int t = 0; t < THREADS; ++t) players.push_back(NewPlayer("writer-" + std::to_string(t)));
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run.
    // Everything else is captured by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      for (int n = 0; n < WRITES; ++n) {
        // Odd threads write to a player who does not exist every other time.
        bool bad = t % 2 == 1 && n % 2 == 0;
        std::string target = bad ? "NOSUCHPLAYER" + std::to_string(t) : players[t];
        Status status = storage->SetPlayerData(target, {{"k" + std::to_string(n), std::to_string(n)}}, false, NOW);
        // A write to the missing player must fail with exactly NotFound. Another error, for
        // instance one passed on from a neighbouring write, counts as unexpected.
        if (bad ? status.code() != static_cast<int>(StatusCode::NotFound) : !status.ok()) ++unexpected;
        auto balance = storage->AddCurrency(players[t], "CN", 1);
        // Only thread t changes the coins of players[t], so the balance is known despite the
        // concurrency: 1000 + 1 after the first round, 1040 after the last.
        if (!balance.ok() || *balance != 1000 + n + 1) ++unexpected;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(unexpected.load(), 0);
  for (int t = 0; t < THREADS; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    auto data = storage->GetPlayerData(players[t], {}, true);
    ASSERT_TRUE(data.ok() && data->has_value());
    // Each round uses its own key. Even threads keep all 40, while odd ones sent their 20 even
    // rounds to the missing player and keep 20.
    EXPECT_EQ((*data)->size(), static_cast<size_t>(t % 2 == 1 ? WRITES / 2 : WRITES));
  }
}

TEST(StorageMigration, AVersionOneFileGetsItsBucketsCounted) {
  TempDir dir;
  const std::string path = dir.File("old.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Only the first migration is run, and user_version is set to 1 to match, so that opening the
  // storage has to do the rest.
  ASSERT_EQ(sqlite3_exec(db, SQLITE_MIGRATIONS[0], nullptr, nullptr, nullptr), SQLITE_OK);
  const char* rows = R"sql(
    INSERT INTO accounts (id, player_id, custom_id_hash, created_at, last_login_at) VALUES
      (1, 'P1', 'h1', 0, 0), (2, 'P2', 'h2', 0, 0), (3, 'P3', 'h3', 0, 0), (4, 'P4', 'h4', 0, 0);
    INSERT INTO statistics (account_id, name, value, updated_at) VALUES
      (1, 'HighScore', 10, 0), (2, 'HighScore', 9000, 0), (3, 'HighScore', 300, 0), (4, 'HighScore', 290, 0);
    PRAGMA user_version = 1;)sql";
  ASSERT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  auto storage = SqliteStorage::Open({.path = path});
  ASSERT_TRUE(storage.ok()) << storage.status().message();
  // By value: 9000, 300, 290, 10. The account order P1 to P4 differs from it, so ranks taken from
  // the ids would fail.
  const std::vector<std::pair<std::string, int64_t>> expected = {{"P2", 0}, {"P3", 1}, {"P4", 2}, {"P1", 3}};
  for (const auto& [player, position] : expected) {
    SCOPED_TRACE(player);
    auto entries = (*storage)->LeaderboardAroundPlayer("HighScore", player, 1);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].position, position);
  }
}

TEST(StorageMigration, AVersionTwoFileKeepsItsSessionsAndCapsThemOldestFirst) {
  TempDir dir;
  const std::string path = dir.File("old.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, SQLITE_MIGRATIONS[0], nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, SQLITE_MIGRATIONS[1], nullptr, nullptr, nullptr), SQLITE_OK);
  // The session with the later expiry is inserted first, so row order and expiry order disagree
  // and the test can tell which one the migration uses.
  const char* rows = R"sql(
    INSERT INTO accounts (id, player_id, custom_id_hash, created_at, last_login_at) VALUES (1, 'P1', 'h1', 0, 0);
    INSERT INTO sessions (ticket_hash, account_id, expires_at) VALUES ('old', 1, 5000), ('older', 1, 4000);
    PRAGMA user_version = 2;)sql";
  ASSERT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  auto opened = SqliteStorage::Open({.path = path});
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  SqliteStorage& storage = **opened;
  // Time 100 lies before every expiry used here (3000, 4000 and 5000), so a session that is not
  // live was removed and has not merely run out.
  auto live = [&](const std::string& hash) {
    auto found = storage.FindSession(hash, 100);
    return found.ok() && found->has_value();
  };
  EXPECT_TRUE(live("old"));
  EXPECT_TRUE(live("older"));
  // This is the third session under a cap of 2, so one must go. The new ticket has the earliest
  // expiry of the three, which would make it the victim if the cap went by expiry.
  LoginParams params{.customIdHash = "h1", .createAccount = false, .ticketHash = "new", .ticketExpiresAt = 3000,
                     .now = 100, .initialCoins = 0, .maxSessionsPerAccount = 2};
  ASSERT_TRUE(storage.Login(params).ok());
  EXPECT_FALSE(live("older")) << "issued first (by its earlier expiry), ended first";
  EXPECT_TRUE(live("old"));
  EXPECT_TRUE(live("new")) << "the cap counts issue order, not expiry";
  // The result tells whether there was a session to delete, so the same call gives false the
  // second time.
  EXPECT_TRUE(*storage.DeleteSession("new"));
  EXPECT_FALSE(*storage.DeleteSession("new"));
  // Only "old" is left by now, so the count is 1. The -1 stands for an unknown account, which
  // gives no count at all.
  EXPECT_EQ(storage.DeleteSessionsOf("P1")->value_or(-1), 1);
  EXPECT_FALSE(live("old"));
  EXPECT_FALSE(storage.DeleteSessionsOf("NOBODY")->has_value());
}

TEST_P(StorageTest, ANewDatabaseHasTheOnlineProtocolVersion) {
  auto title = storage->GetTitleData();
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(title->at("photongameversion"), "1");
}

// Writers of the same players at once: the per-bucket counts must follow every value, whatever order
// the writes commit in (ranks compared with those computed from the values that were kept).
TEST_P(StorageTest, ConcurrentScoreWritesKeepRanksExact) {
  constexpr int PLAYERS = 16;
  constexpr int THREADS = 8;
  constexpr int WRITES = 40;
  std::vector<std::string> ids;
  for (int i = 0; i < PLAYERS; ++i) ids.push_back(NewPlayer("race-" + std::to_string(i)));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own generator, because one cannot be shared without a lock. The
      // different seeds give the threads different players and values.
      std::mt19937 random(100 + t);
      std::uniform_int_distribution<int64_t> value(-2000, 2000);
      for (int n = 0; n < WRITES; ++n) {
        // Two statistics in one write, in either order, so that writes cross each other's buckets.
        const std::string& player = ids[random() % PLAYERS];
        std::vector<Statistic> values = {{"Score", value(random)}, {"Wins", value(random)}};
        // Odd rounds send Wins before Score.
        if (n % 2) std::swap(values[0], values[1]);
        if (!storage->SetStatistics(player, values, NOW).ok()) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The ranks below mean nothing if a write was refused, so the test stops here in that case.
  ASSERT_EQ(failures.load(), 0);
  for (const char* board : {"Score", "Wins"}) {
    SCOPED_TRACE(board);
    std::vector<std::pair<int64_t, int>> kept;  // value, creation order
    for (int i = 0; i < PLAYERS; ++i) {
      // Which thread wrote last is not known, so the expected order is built from the values read
      // back.
      auto statistics = storage->GetStatistics(ids[i], {board});
      ASSERT_TRUE(statistics.ok());
      // The players are picked at random, so one may never have been written and then has no place
      // on the board.
      if (!statistics->empty()) kept.push_back({statistics->front().value, i});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t rank = 0; rank < kept.size(); ++rank) {
      auto entries = storage->LeaderboardAroundPlayer(board, ids[kept[rank].second], 1);
      ASSERT_TRUE(entries.ok());
      ASSERT_EQ(entries->size(), 1u);
      EXPECT_EQ((*entries)[0].position, static_cast<int64_t>(rank)) << "value " << kept[rank].first;
    }
  }
}

// A player-data value is any text the client sent, NUL bytes and invalid UTF-8 included.
TEST_P(StorageTest, PlayerDataValuesKeepEveryByte) {
  std::string player = NewPlayer("bytes");
  // The length is given for the first value because a string built from the literal alone would
  // end at the NUL. "\\x41" is four characters, which PostgreSQL would read as the single byte "A"
  // if taken as bytea input, and the quote in the last value would end an SQL literal if it were
  // pasted into a statement.
  const std::vector<std::string> values = {std::string("a\0b", 3), "\xff\xfe", "", "\\x41", "\u00e9t\u00e9", "'; --"};
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    // All values go to the same key, so each write must fully replace the one before, also when
    // the new value is empty.
    ASSERT_TRUE(storage->SetPlayerData(player, {{"k", values[i]}}, true, NOW).ok());
    auto data = storage->GetPlayerData(player, {"k"}, false);
    ASSERT_TRUE(data.ok() && data->has_value());
    EXPECT_EQ((*data)->at("k").value, values[i]);
  }
}

// Runs every TEST_P above once per storage in the list. The StorageMigration tests are plain tests
// and run once, on SQLite files only.
INSTANTIATE_TEST_SUITE_P(Storages, StorageTest, FOURINAROW_ALL_STORAGES);

}  // namespace
}  // namespace fourinarow::server
