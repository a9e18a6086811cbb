// The PostgreSQL implementation of Storage, for a back end that outgrows one machine's SQLite file
// (several server processes on one database). Every operation runs on a connection from a pool:
// writes commit (synchronous_commit as the database sets it, "on" by default: flushed to the
// database's disk) before they return, in one transaction, or as one statement where one suffices;
// leaderboard windows run in a read-only REPEATABLE READ transaction, so that their several queries
// see one snapshot; other reads are single statements (or a lookup of the account, which is never
// deleted, and one statement). The database's own group commit lets concurrent
// writers share a flush. The pool opens connections as they are needed, up to its size, and drops a
// connection that broke; an operation that finds its connection gone before it committed runs again
// on a fresh one.
//
//   Result<std::unique_ptr<PostgresStorage>> storage =
//       PostgresStorage::Open({.url = "postgresql://game@db.internal/fourinarow", .poolSize = 48});
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage/PgDb.h"
#include "server/storage/Storage.h"

namespace fourinarow::server {

struct PostgresOptions {
  std::string url;  // postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE[?PARAM=VALUE...]
  int poolSize = 8;  // connections at most; callers beyond them wait for one
};

class PostgresStorage : public Storage {
 public:
  // The schema version this build writes; older databases are migrated when opened, newer ones refused.
  static constexpr int SCHEMA_VERSION = 2;

  // Connects and creates or migrates the schema (under a lock, so that servers starting together
  // migrate once).
  static Result<std::unique_ptr<PostgresStorage>> Open(const PostgresOptions& options);
  ~PostgresStorage() override;

  Result<LoginOutcome> Login(const LoginParams& params) override;
  Result<std::optional<SessionRecord>> FindSession(const std::string& ticketHash, int64_t now) override;
  Status DeleteExpiredSessions(int64_t now) override;
  Result<bool> DeleteSession(const std::string& ticketHash) override;
  Result<std::optional<int64_t>> DeleteSessionsOf(const std::string& playerId) override;
  Result<std::optional<Account>> FindAccount(const std::string& playerId) override;
  Result<bool> SetDisplayName(const std::string& playerId, const std::string& name) override;
  Result<bool> SetBanned(const std::string& playerId, bool banned) override;
  Status SetPlayerData(const std::string& playerId, const std::map<std::string, std::string>& values, bool isPublic,
                       int64_t now) override;
  Result<std::optional<PlayerData>> GetPlayerData(const std::string& playerId, const std::vector<std::string>& keys,
                                                  bool includePrivate) override;
  Result<int64_t> AddCurrency(const std::string& playerId, const std::string& code, int64_t delta) override;
  Status SetStatistics(const std::string& playerId, const std::vector<Statistic>& values, int64_t now) override;
  Result<std::vector<Statistic>> GetStatistics(const std::string& playerId,
                                               const std::vector<std::string>& names) override;
  Result<std::vector<LeaderboardEntry>> LeaderboardAroundPlayer(const std::string& statistic,
                                                                const std::string& playerId, int maxResults) override;
  Result<std::vector<LeaderboardEntry>> LeaderboardTop(const std::string& statistic, int64_t startPosition,
                                                       int maxResults) override;
  Result<std::vector<LeaderboardEntry>> FriendsLeaderboardAroundPlayer(const std::string& statistic,
                                                                       const std::string& playerId,
                                                                       int maxResults) override;
  Result<std::vector<FriendRecord>> ListFriends(const std::string& playerId) override;
  Result<FriendChange> AddFriend(const std::string& playerId, const std::string& friendId, int64_t now) override;
  Result<FriendChange> RemoveFriend(const std::string& playerId, const std::string& friendId) override;
  Status WriteEvent(const EventRecord& event) override;
  Result<std::vector<EventRecord>> ListEvents(const std::string& playerId, int limit) override;
  Status SetTitleData(const std::string& key, const std::string& value) override;
  Result<std::map<std::string, std::string>> GetTitleData() override;
  Status AddNews(const NewsItem& item) override;
  Result<std::vector<NewsItem>> GetNews(int count) override;
  Result<int64_t> AddAd(const AdRecord& ad) override;
  Result<std::vector<AdRecord>> ListAds() override;
  Result<std::vector<AdRecord>> AdsFor(const std::string& format, const std::string& unitKey) override;
  Result<bool> CountAd(int64_t adId, AdCount count) override;
  Result<bool> RemoveAd(int64_t adId) override;

 private:
  enum class Access {
    Read,            // statements without a transaction of their own
    Snapshot,        // a read-only REPEATABLE READ transaction
    Write,           // a transaction, rolled back when the work returns a failure
    WriteStatement,  // one statement that writes: its own transaction
  };
  explicit PostgresStorage(PostgresOptions options);
  void Migrate(PgConnection& db);

  // Runs `work(db)` on a pooled connection as `access` says; a write is committed before this
  // returns. Runs it again (three attempts in all) after a deadlock or a serialisation failure, and
  // after a broken connection unless a write may have been applied.
  template <typename Work>
  auto Run(Access access, Work&& work) -> decltype(work(std::declval<PgConnection&>()));

  std::unique_ptr<PgConnection> Acquire();
  void Release(std::unique_ptr<PgConnection> connection);

  PostgresOptions _options;
  std::mutex _poolMutex;
  std::condition_variable _poolChanged;
  std::vector<std::unique_ptr<PgConnection>> _idle;
  int _open = 0;  // connections handed out or idle
};

}  // namespace fourinarow::server
