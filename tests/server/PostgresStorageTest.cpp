// What only the PostgreSQL storage has: the password of its URL kept out of messages, servers that
// start together on one database, connections the database closes, and a database that goes away.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "server/storage/PgDb.h"
#include "server/storage/PostgresStorage.h"
#include "support/StorageParam.h"

namespace fourinarow::server {
namespace {
using fourinarow::testing::PgCluster;
using fourinarow::testing::PgDatabase;
using fourinarow::testing::StorageKind;

constexpr int64_t NOW = 1'700'000'000;

TEST(DatabaseUrlTest, ThePasswordIsMaskedWhereverItIsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"postgresql://game:s3cret@db.internal:5432/fourinarow", "postgresql://game:***@db.internal:5432/fourinarow"},
      {"postgres://game:p@ss@db/x", "postgres://game:***@db/x"},
      {"postgresql://game@db/x?sslmode=require&password=s3cret", "postgresql://game@db/x?sslmode=require&password=***"},
      {"postgresql://db/x", "postgresql://db/x"},
      {"host=db password=s3cret dbname=x", "host=db password=*** dbname=x"},
      {"/var/lib/fourinarow/server.db", "/var/lib/fourinarow/server.db"},
  };
  for (const auto& [url, masked] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(MaskDatabaseUrl(url), masked);
  }
  EXPECT_TRUE(IsPostgresUrl("postgresql://db/x"));
  EXPECT_TRUE(IsPostgresUrl("postgres://db/x"));
  EXPECT_FALSE(IsPostgresUrl("postgresql.db"));
}

TEST(DatabaseUrlTest, AFailedConnectionNamesTheDatabaseButNotThePassword) {
  // Port 1 on loopback: nothing listens there.
  auto opened = PostgresStorage::Open({.url = "postgresql://game:topsecret@127.0.0.1:1/x", .poolSize = 1});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.status().code(), static_cast<int>(StatusCode::IoError));
  EXPECT_NE(opened.status().message().find("postgresql://game:***@127.0.0.1:1/x"), std::string::npos)
      << opened.status().message();
  EXPECT_EQ(opened.status().message().find("topsecret"), std::string::npos) << opened.status().message();
}

class PostgresStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FOURINAROW_REQUIRE_STORAGE(StorageKind::Postgres);
    database = std::make_unique<PgDatabase>(*PgCluster::Shared());
  }

  std::unique_ptr<PostgresStorage> Open(int poolSize = 4) {
    auto opened = PostgresStorage::Open({.url = database->url(), .poolSize = poolSize});
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    return opened.ok() ? std::move(*opened) : nullptr;
  }

  static Result<LoginOutcome> Login(Storage& storage, const std::string& device, const std::string& ticketHash) {
    return storage.Login({.customIdHash = "hash-" + device, .createAccount = true, .ticketHash = ticketHash,
                          .ticketExpiresAt = NOW + 100, .now = NOW, .initialCoins = 10, .maxSessionsPerAccount = 0});
  }

  std::unique_ptr<PgDatabase> database;
};

TEST_F(PostgresStorageTest, ServersStartingTogetherCreateTheSchemaOnce) {
  constexpr int SERVERS = 6;
  std::vector<std::unique_ptr<PostgresStorage>> storages(SERVERS);
  std::vector<std::string> failures(SERVERS);
  std::vector<std::thread> threads;
  for (int i = 0; i < SERVERS; ++i) {
    threads.emplace_back([&, i] {
      auto opened = PostgresStorage::Open({.url = database->url(), .poolSize = 2});
      if (opened.ok()) storages[i] = std::move(*opened);
      else failures[i] = opened.status().message();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < SERVERS; ++i) EXPECT_TRUE(storages[i]) << failures[i];
  std::string error;
  const std::string check = "DO $$ BEGIN IF (SELECT COUNT(*) FROM schema_version) <> 1 OR "
                            "(SELECT version FROM schema_version) <> " +
                            std::to_string(PostgresStorage::SCHEMA_VERSION) +
                            " THEN RAISE 'schema_version'; END IF; END $$";
  EXPECT_TRUE(database->Exec(check, &error))
      << error;
  ASSERT_TRUE(storages[0]);
  EXPECT_EQ(storages[0]->GetTitleData()->at("photongameversion"), "1");
}

// The database closing the pool's connections (a restart, an operator ending sessions) costs no
// request: the next operation finds its connection gone before it did anything and runs again.
TEST_F(PostgresStorageTest, ConnectionsTheDatabaseClosedAreReplaced) {
  auto storage = Open(2);
  ASSERT_TRUE(storage);
  auto first = Login(*storage, "one", "ticket-1");
  ASSERT_TRUE(first.ok()) << first.status().message();
  const std::string player = first->info.account.playerId;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(database->TerminateConnections());
    auto balance = storage->AddCurrency(player, "CN", 5);
    ASSERT_TRUE(balance.ok()) << balance.status().message();
    EXPECT_EQ(*balance, 10 + 5 * (round + 1)) << "added exactly once";
    ASSERT_TRUE(database->TerminateConnections());
    auto session = storage->FindSession("ticket-1", NOW);
    ASSERT_TRUE(session.ok()) << session.status().message();
    EXPECT_TRUE(session->has_value());
  }
}

TEST_F(PostgresStorageTest, ADatabaseThatWentAwayFailsEveryOperationAsAnIoError) {
  auto storage = Open(2);
  ASSERT_TRUE(storage);
  auto login = Login(*storage, "gone", "ticket-gone");
  ASSERT_TRUE(login.ok());
  const std::string player = login->info.account.playerId;
  ASSERT_TRUE(database->Drop());
  const int ioError = static_cast<int>(StatusCode::IoError);
  EXPECT_EQ(Login(*storage, "gone", "ticket-2").status().code(), ioError);
  EXPECT_EQ(storage->FindSession("ticket-gone", NOW).status().code(), ioError);
  EXPECT_EQ(storage->SetStatistics(player, {{"Score", 1}}, NOW).code(), ioError);
  EXPECT_EQ(storage->AddCurrency(player, "CN", 1).status().code(), ioError);
  EXPECT_EQ(storage->LeaderboardTop("Score", 0, 10).status().code(), ioError);
}

}  // namespace
}  // namespace fourinarow::server
