// The SQLite implementation of Storage: one file in WAL mode, every connection with
// synchronous=FULL (an acknowledged write survives the process being killed or the machine losing
// power), a busy timeout so that the operator's admin commands can write while a server runs.
// Writes go to one committer thread that runs every write waiting at that moment in one transaction,
// each in its own savepoint, and answers them all once the transaction has committed (group commit:
// one flush to disk serves many writers). Reads use a pool of connections and see a consistent
// snapshot.
//
//   Result<std::unique_ptr<SqliteStorage>> storage = SqliteStorage::Open({.path = "server.db"});
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "server/storage/SqliteDb.h"
#include "server/storage/Storage.h"

namespace fourinarow::server {

struct SqliteOptions {
  std::string path;
  Durability durability = Durability::Full;
};

class SqliteStorage : public Storage {
 public:
  // The schema version this build writes; older files are migrated when opened, newer ones refused.
  static constexpr int SCHEMA_VERSION = 4;

  // Opens or creates the file and creates or migrates its schema.
  static Result<std::unique_ptr<SqliteStorage>> Open(const SqliteOptions& options);
  ~SqliteStorage() override;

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
  class ReaderLease;
  explicit SqliteStorage(SqliteOptions options, std::unique_ptr<SqliteConnection> writer);
  void Migrate();

  // One write waiting for the committer. `run` does the work and tells whether it is to be kept;
  // `fail` replaces its result when the transaction does not commit.
  struct WriteJob {
    std::function<bool(SqliteConnection&)> run;
    std::function<void(const Status&)> fail;
    bool done = false;
  };

  // Runs `work(db)` on the writer connection inside a committed transaction (rolled back alone when
  // it returns a failure); blocks until the transaction is on disk.
  template <typename Work>
  auto Write(Work&& work) -> decltype(work(std::declval<SqliteConnection&>()));
  void Submit(WriteJob& job);
  void CommitterLoop();
  void RunBatch(std::vector<WriteJob*>& batch);
  // Runs `work(db)` in a read transaction on a pooled connection.
  template <typename Work>
  auto Read(Work&& work) -> decltype(work(std::declval<SqliteConnection&>()));

  std::unique_ptr<SqliteConnection> AcquireReader();
  void ReleaseReader(std::unique_ptr<SqliteConnection> connection);

  SqliteOptions _options;
  std::unique_ptr<SqliteConnection> _writer;  // the committer thread's only
  std::mutex _jobsMutex;
  std::condition_variable _jobsChanged;
  std::deque<WriteJob*> _jobs;
  bool _stopping = false;
  std::thread _committer;
  std::mutex _readersMutex;
  std::vector<std::unique_ptr<SqliteConnection>> _idleReaders;
};

}  // namespace fourinarow::server
