// SqliteStorage: connections, migrations, and the queries of every storage operation.
#include "server/storage/SqliteStorage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "server/storage/Crypto.h"
#include "server/storage/LeaderboardWindow.h"
#include "server/storage/SqliteSchema.h"

namespace fourinarow::server {
// Keeps accounts, sessions, player data, leaderboards and ads in one SQLite file, with one writing
// connection and a pool of reading ones. Write wraps a change into a job, Submit queues it, and
// the committer thread runs up to 256 jobs in one transaction, releasing their callers once the
// commit has succeeded or failed. Read runs on the caller's thread inside one transaction, so its
// queries see a single state of the file. Both paths turn SqliteError into a Status. Open must
// finish Migrate before the committer starts, because both use _writer.
static_assert(SqliteStorage::SCHEMA_VERSION == SQLITE_MIGRATIONS.size(), "one migration per schema version");

namespace {
// The ceiling of a currency balance, 2147483647. Starting coins, single changes and resulting
// balances are all held to it.
constexpr int64_t BALANCE_MAX = std::numeric_limits<int32_t>::max();
// Eight random bytes give the 16 hexadecimal characters of a player id.
constexpr int PLAYER_ID_BYTES = 8;
// Bounds how long a batch can grow, and with it how many callers wait for, or fail with, one
// commit.
constexpr size_t MAX_WRITES_PER_TRANSACTION = 256;

Status FromSqlite(const SqliteError& error) { return Status(StatusCode::IoError, error.what()); }
// Being an error, this outcome also makes RunBatch undo whatever the job had already written.
Status NoSuchPlayer(const std::string& playerId) {
  return Status(StatusCode::NotFound, "no player " + playerId);
}

// The account's row id, or none.
std::optional<int64_t> AccountRowId(SqliteConnection& db, const std::string& playerId) {
  SqliteStatement& st = db.Prepare("SELECT id FROM accounts WHERE player_id = ?1");
  st.Bind(1, playerId);
  if (!st.Step()) return std::nullopt;
  int64_t id = st.ColumnInt(0);
  // Rewinding ends the read that is still open on the row; the id was copied out before.
  st.Reset();
  return id;
}

// Reads six consecutive columns starting at `first`, in the order player_id, display_name,
// avatar_url, banned, created_at, last_login_at. Login passes 1 because its column 0 is the row
// id; FindAccount passes 0. A query that uses this must keep that order.
Account ReadAccount(SqliteStatement& st, int first) {
  Account account;
  account.playerId = st.ColumnText(first);
  account.displayName = st.ColumnText(first + 1);
  account.avatarUrl = st.ColumnText(first + 2);
  account.banned = st.ColumnInt(first + 3) != 0;
  account.createdAt = st.ColumnInt(first + 4);
  account.lastLoginAt = st.ColumnInt(first + 5);
  return account;
}

// Leaves `position` at 0, since no query here returns a rank as a column; whoever needs the rank
// sets it afterwards.
LeaderboardEntry ReadEntry(SqliteStatement& st) {
  // Columns: player_id, display_name, avatar_url, value.
  LeaderboardEntry entry;
  entry.playerId = st.ColumnText(0);
  entry.displayName = st.ColumnText(1);
  entry.avatarUrl = st.ColumnText(2);
  entry.value = st.ColumnInt(3);
  return entry;
}

// Reads one page of the board, highest value first and equal values by lower account row id. That
// tie rule has to match the rank query and the neighbour queries in LeaderboardAroundPlayer, or
// positions would disagree. Callers pass a `start` of at least 0 and a positive `maxResults`;
// SQLite would take a negative LIMIT as no limit.
std::vector<LeaderboardEntry> TopEntries(SqliteConnection& db, const std::string& statistic, int64_t start,
                                         int maxResults) {
  SqliteStatement& st = db.Prepare(
      "SELECT a.player_id, a.display_name, a.avatar_url, s.value FROM statistics s "
      "JOIN accounts a ON a.id = s.account_id WHERE s.name = ?1 "
      "ORDER BY s.value DESC, s.account_id ASC LIMIT ?2 OFFSET ?3");
  st.Bind(1, statistic).Bind(2, static_cast<int64_t>(maxResults)).Bind(3, start);
  std::vector<LeaderboardEntry> entries;
  while (st.Step()) {
    entries.push_back(ReadEntry(st));
    // The entry is already in the vector, hence the minus one: with start 10 the first row gets
    // position 10 and the third 12.
    entries.back().position = start + static_cast<int64_t>(entries.size() - 1);
  }
  return entries;
}

int64_t BoardSize(SqliteConnection& db, const std::string& statistic) {
  SqliteStatement& st = db.Prepare("SELECT COUNT(*) FROM statistics WHERE name = ?1");
  st.Bind(1, statistic);
  // COUNT(*) without GROUP BY yields exactly one row, also for a board nobody is on, so the result
  // needs no check.
  st.Step();
  int64_t count = st.ColumnInt(0);
  st.Reset();
  return count;
}

void AppendRows(SqliteStatement& st, std::vector<LeaderboardEntry>& out) {
  while (st.Step()) out.push_back(ReadEntry(st));
}
}  // namespace

// Lends one reading connection to one thread for the length of a Read and puts it back in the pool
// on any exit, including an exception. The connections are opened without SQLite's own mutex, so
// this exclusive use is what keeps two threads off the same one.
class SqliteStorage::ReaderLease {
 public:
  explicit ReaderLease(SqliteStorage& storage) : _storage(storage), _connection(storage.AcquireReader()) {}
  ~ReaderLease() {
    // A statement left in the middle of its rows would carry an open read into the pool and hold
    // an old snapshot there.
    _connection->ResetAll();
    _storage.ReleaseReader(std::move(_connection));
  }
  SqliteConnection& db() { return *_connection; }

 private:
  SqliteStorage& _storage;
  std::unique_ptr<SqliteConnection> _connection;
};

// Runs `work` on the committer thread and blocks until its fate is known. The job and the outcome
// live on this stack frame and are captured by reference, which works only because Submit does not
// return before the job is done. The value of `work` decides what is kept: an error result rolls
// back its changes, while a result such as "account not found" inside an Ok outcome counts as
// success.
template <typename Work>
auto SqliteStorage::Write(Work&& work) -> decltype(work(std::declval<SqliteConnection&>())) {
  using Outcome = decltype(work(std::declval<SqliteConnection&>()));
  std::optional<Outcome> outcome;
  // The first function runs the work and reports whether to keep it; the second overwrites the
  // outcome, even a successful one, when the job or the shared commit fails.
  WriteJob job{[&](SqliteConnection& db) {
                 outcome.emplace(work(db));
                 return outcome->ok();
               },
               [&](const Status& status) { outcome.emplace(status); }};
  Submit(job);
  return std::move(*outcome);
}

// Queues the job and sleeps until the committer marks it done. The queue holds a bare pointer, so
// the caller keeps ownership and must keep the job alive until then.
void SqliteStorage::Submit(WriteJob& job) {
  std::unique_lock<std::mutex> lock(_jobsMutex);
  _jobs.push_back(&job);
  // The committer and all waiting callers share this condition variable. Waking just one could
  // reach another caller and leave the committer asleep.
  _jobsChanged.notify_all();
  _jobsChanged.wait(lock, [&] { return job.done; });
}

// Takes jobs in arrival order and commits them in groups. Writes that arrive during one commit
// collect in the queue and share the next, so many callers pay for one flush to disk. With 300
// jobs waiting, the first round takes 256 and the second 44.
void SqliteStorage::CommitterLoop() {
  std::vector<WriteJob*> batch;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(_jobsMutex);
      _jobsChanged.wait(lock, [this] { return _stopping || !_jobs.empty(); });
      if (_jobs.empty()) return;  // stopping, and nothing is left to write
      while (!_jobs.empty() && batch.size() < MAX_WRITES_PER_TRANSACTION) {
        batch.push_back(_jobs.front());
        _jobs.pop_front();
      }
    }
    // Runs without the mutex, so that callers can queue further writes while the disk is busy.
    RunBatch(batch);
    {
      std::lock_guard<std::mutex> lock(_jobsMutex);
      // Set only after RunBatch has settled every outcome. Once the lock is released a caller may
      // return and destroy its job, so the pointers in `batch` must not be followed after this
      // block.
      for (WriteJob* job : batch) job->done = true;
    }
    _jobsChanged.notify_all();
    batch.clear();
  }
}

// Runs each job inside its own savepoint within one transaction, so that a refused or failed job
// is undone without harming its neighbours. On return each job has an outcome: its own, or the
// error that ended the batch. Success is provisional until the commit, which is why `kept`
// remembers the jobs whose answers may still have to be replaced.
void SqliteStorage::RunBatch(std::vector<WriteJob*>& batch) {
  SqliteConnection& db = *_writer;
  std::vector<WriteJob*> kept;
  size_t finished = 0;  // jobs of the batch whose outcome is settled, apart from the commit
  try {
    SqliteTransaction transaction(db);
    for (WriteJob* job : batch) {
      // The name can be reused for each job because the savepoint is released before the next one
      // opens.
      db.Exec("SAVEPOINT write_job");
      bool keep = false;
      try {
        keep = job->run(db);
      } catch (const SqliteError& error) {
        db.ResetAll();
        // Some errors (a full disk, an I/O error) end the whole transaction: then the jobs run
        // before this one are lost too, and none of the batch may be acknowledged.
        if (sqlite3_get_autocommit(db.handle())) throw;
        job->fail(FromSqlite(error));
      }
      // Statements still in progress have to end first: SQLite refuses to release a savepoint or
      // commit while a writing statement is active.
      db.ResetAll();
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE below is
      // needed in both cases.
      if (!keep) db.Exec("ROLLBACK TO write_job");
      db.Exec("RELEASE write_job");
      // Recorded after the RELEASE. If that statement throws, this job is not yet counted in
      // `finished` and is failed with the rest of the batch.
      if (keep) kept.push_back(job);
      ++finished;
    }
    transaction.Commit();
  } catch (const SqliteError& error) {
    db.ResetAll();
    // What was to be kept is not on disk, and what did not run has no outcome yet.
    for (WriteJob* job : kept) job->fail(FromSqlite(error));
    // Suppose job 0 was kept, job 1 was refused and job 2 lost the transaction in a batch of five.
    // Then finished is 2: job 0 is failed by the loop above, jobs 2 to 4 here, and job 1 keeps its
    // own answer.
    for (size_t i = finished; i < batch.size(); ++i) batch[i]->fail(FromSqlite(error));
  }
}

// Runs `work` on the calling thread with a pooled connection. The deferred BEGIN takes no write
// lock, and its snapshot makes several queries consistent with each other, for example a player's
// rank and the rows around it. In WAL mode such a read does not block the committer.
template <typename Work>
auto SqliteStorage::Read(Work&& work) -> decltype(work(std::declval<SqliteConnection&>())) {
  try {
    ReaderLease lease(*this);
    // Declared after the lease, so it is destroyed first: an unfinished transaction is rolled back
    // before the connection returns to the pool.
    SqliteTransaction transaction(lease.db(), /*immediate=*/false);
    auto result = work(lease.db());
    // Ends reads that stopped before their last row, so that the COMMIT really lets go of the
    // snapshot.
    lease.db().ResetAll();
    transaction.Commit();
    return result;
  } catch (const SqliteError& error) {
    return FromSqlite(error);
  }
}

// Reuses the most recently returned connection, or opens a new one when none is idle. There is no
// upper limit: the pool grows to the largest number of reads that ever ran at once.
std::unique_ptr<SqliteConnection> SqliteStorage::AcquireReader() {
  {
    std::lock_guard<std::mutex> lock(_readersMutex);
    if (!_idleReaders.empty()) {
      auto connection = std::move(_idleReaders.back());
      _idleReaders.pop_back();
      return connection;
    }
  }
  // Opening happens outside the lock, so other readers can still take and return connections
  // meanwhile. A failure throws and becomes a Status in Read.
  return SqliteConnection::Open(_options.path, _options.durability);
}

void SqliteStorage::ReleaseReader(std::unique_ptr<SqliteConnection> connection) {
  if (!connection) return;
  std::lock_guard<std::mutex> lock(_readersMutex);
  _idleReaders.push_back(std::move(connection));
}

SqliteStorage::SqliteStorage(SqliteOptions options, std::unique_ptr<SqliteConnection> writer)
    : _options(std::move(options)), _writer(std::move(writer)) {}

// Lets the committer finish the jobs already queued before it stops. The thread is absent when
// Open failed during the migration, and then there is nothing to join.
SqliteStorage::~SqliteStorage() {
  if (!_committer.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(_jobsMutex);
    // Changed under the mutex, so that the committer cannot check the flag, miss the change and
    // then sleep through the notification.
    _stopping = true;
  }
  _jobsChanged.notify_all();
  _committer.join();
}

Result<std::unique_ptr<SqliteStorage>> SqliteStorage::Open(const SqliteOptions& options) {
  try {
    auto writer = SqliteConnection::Open(options.path, options.durability);
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(options, std::move(writer)));
    storage->Migrate();
    // Started last, because from here on _writer belongs to the committer thread. The raw pointer
    // stays valid when the unique_ptr is moved to the caller, since the object itself does not
    // move.
    storage->_committer = std::thread([raw = storage.get()] { raw->CommitterLoop(); });
    return storage;
  } catch (const SqliteError& error) {
    return FromSqlite(error);
  }
}

// Brings the file up to SCHEMA_VERSION in a single transaction, so a failing step leaves the old
// version and tables untouched. A new file reports version 0 and gets every entry; a file at
// version 2 gets entries 2 and 3 and ends at 4.
void SqliteStorage::Migrate() {
  // BEGIN IMMEDIATE takes the write lock before the version is read. A second process opening the
  // same file waits, then reads the version the first one left.
  SqliteTransaction transaction(*_writer);
  SqliteStatement& st = _writer->Prepare("PRAGMA user_version");
  st.Step();
  int64_t version = st.ColumnInt(0);
  st.Reset();
  // A newer file is refused rather than used, since its tables may not fit the queries here.
  if (version > SCHEMA_VERSION) {
    throw SqliteError(0, "the database has schema version " + std::to_string(version) +
                             ", newer than this server's " + std::to_string(SCHEMA_VERSION));
  }
  for (int64_t v = version; v < SCHEMA_VERSION; ++v) {
    _writer->Exec(SQLITE_MIGRATIONS[static_cast<size_t>(v)]);
  }
  if (version != SCHEMA_VERSION) {
    // PRAGMA takes no bound parameters; the number is this build's own constant.
    std::string pragma = "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
    _writer->Exec(pragma.c_str());
  }
  transaction.Commit();
}

// Finds or creates the account, stores the new session and collects everything the client needs,
// all in one job. Because the writer runs jobs one after another, no other login through this
// storage can create the same account between the lookup and the insert.
Result<LoginOutcome> SqliteStorage::Login(const LoginParams& params) {
  return Write([&](SqliteConnection& db) -> Result<LoginOutcome> {
    LoginOutcome outcome;
    int64_t accountId = 0;
    {
      SqliteStatement& st = db.Prepare(
          "SELECT id, player_id, display_name, avatar_url, banned, created_at, last_login_at "
          "FROM accounts WHERE custom_id_hash = ?1");
      st.Bind(1, params.customIdHash);
      if (st.Step()) {
        accountId = st.ColumnInt(0);
        outcome.info.account = ReadAccount(st, 1);
        st.Reset();
      }
    }
    // Row ids that SQLite assigns in an empty table start at 1, so 0 can stand for "no account
    // found".
    if (accountId == 0) {
      if (!params.createAccount) {
        outcome.status = LoginStatus::AccountNotFound;
        return outcome;
      }
      std::string playerId;
      // Draws again if the id is already taken, so the UNIQUE column cannot reject the insert for
      // that reason.
      do {
        playerId = SecureRandom::Hex(PLAYER_ID_BYTES);
      } while (AccountRowId(db, playerId).has_value());
      SqliteStatement& insert = db.Prepare(
          "INSERT INTO accounts (player_id, custom_id_hash, created_at, last_login_at) VALUES (?1, ?2, ?3, ?3)");
      insert.Bind(1, playerId).Bind(2, params.customIdHash).Bind(3, params.now).Run();
      // The insert does not hand back the row id, so it is looked up; the row was just written on
      // this connection and must be there.
      accountId = AccountRowId(db, playerId).value();
      SqliteStatement& coins =
          db.Prepare("INSERT INTO currencies (account_id, code, balance) VALUES (?1, 'CN', ?2)");
      // A negative starting amount becomes 0 and one above 2147483647 becomes that limit, the same
      // range AddCurrency keeps.
      coins.Bind(1, accountId).Bind(2, std::clamp<int64_t>(params.initialCoins, 0, BALANCE_MAX)).Run();
      outcome.created = true;
      outcome.info.account.playerId = playerId;
      outcome.info.account.createdAt = params.now;
    }
    // Checked before anything is written for the session, so a banned account gets no ticket and
    // its last login time stays as it was.
    if (outcome.info.account.banned) {
      outcome.status = LoginStatus::AccountBanned;
      return outcome;
    }
    outcome.info.account.lastLoginAt = params.now;
    db.Prepare("UPDATE accounts SET last_login_at = ?2 WHERE id = ?1").Bind(1, accountId).Bind(2, params.now).Run();
    // Dead sessions go first so that they do not use up places under the cap below. A session
    // whose expiry equals `now` is dead here and in FindSession alike.
    db.Prepare("DELETE FROM sessions WHERE account_id = ?1 AND expires_at <= ?2")
        .Bind(1, accountId)
        .Bind(2, params.now)
        .Run();
    db.Prepare("INSERT INTO sessions (ticket_hash, account_id, expires_at) VALUES (?1, ?2, ?3)")
        .Bind(1, params.ticketHash)
        .Bind(2, accountId)
        .Bind(3, params.ticketExpiresAt)
        .Run();
    if (params.maxSessionsPerAccount > 0) {
      // Runs after the insert, so the new session has the highest id and survives. With a cap of 2
      // and sessions 5 and 7 present, the new session 8 leaves 7 and 8 and ends 5.
      db.Prepare(
            "DELETE FROM sessions WHERE account_id = ?1 AND id NOT IN "
            "(SELECT id FROM sessions WHERE account_id = ?1 ORDER BY id DESC LIMIT ?2)")
          .Bind(1, accountId)
          .Bind(2, params.maxSessionsPerAccount)
          .Run();
    }

    SqliteStatement& currencies = db.Prepare("SELECT code, balance FROM currencies WHERE account_id = ?1");
    currencies.Bind(1, accountId);
    while (currencies.Step()) outcome.info.currencies[currencies.ColumnText(0)] = currencies.ColumnInt(1);

    // A login belongs to the owner, so private keys are included.
    SqliteStatement& data =
        db.Prepare("SELECT key, value, is_public, updated_at FROM player_data WHERE account_id = ?1");
    data.Bind(1, accountId);
    while (data.Step()) {
      outcome.info.playerData[data.ColumnText(0)] =
          PlayerDataRecord{data.ColumnText(1), data.ColumnInt(2) != 0, data.ColumnInt(3)};
    }

    SqliteStatement& title = db.Prepare("SELECT key, value FROM title_data");
    while (title.Step()) outcome.info.titleData[title.ColumnText(0)] = title.ColumnText(1);

    SqliteStatement& stats = db.Prepare("SELECT name, value FROM statistics WHERE account_id = ?1 ORDER BY name");
    stats.Bind(1, accountId);
    while (stats.Step()) outcome.info.statistics.push_back({stats.ColumnText(0), stats.ColumnInt(1)});
    return outcome;
  });
}

// Answers none alike for an unknown ticket, an expired one and one of a banned account, so callers
// cannot tell these apart. It writes nothing: expired rows stay until a login of that account or
// DeleteExpiredSessions removes them.
Result<std::optional<SessionRecord>> SqliteStorage::FindSession(const std::string& ticketHash, int64_t now) {
  return Read([&](SqliteConnection& db) -> Result<std::optional<SessionRecord>> {
    SqliteStatement& st = db.Prepare(
        "SELECT a.player_id, s.expires_at FROM sessions s JOIN accounts a ON a.id = s.account_id "
        "WHERE s.ticket_hash = ?1 AND s.expires_at > ?2 AND a.banned = 0");
    st.Bind(1, ticketHash).Bind(2, now);
    if (!st.Step()) return std::optional<SessionRecord>();
    SessionRecord record{st.ColumnText(0), st.ColumnInt(1)};
    st.Reset();
    return std::optional<SessionRecord>(std::move(record));
  });
}

Status SqliteStorage::DeleteExpiredSessions(int64_t now) {
  return Write([&](SqliteConnection& db) -> Status {
    db.Prepare("DELETE FROM sessions WHERE expires_at <= ?1").Bind(1, now).Run();
    return Status::Ok();
  });
}

Result<bool> SqliteStorage::DeleteSession(const std::string& ticketHash) {
  return Write([&](SqliteConnection& db) -> Result<bool> {
    db.Prepare("DELETE FROM sessions WHERE ticket_hash = ?1").Bind(1, ticketHash).Run();
    // Changes() refers to the most recent INSERT, UPDATE or DELETE, so it must be read before
    // another one runs. False means there was no such session.
    return db.Changes() > 0;
  });
}

// Distinguishes two empty cases: no value when the player does not exist, and 0 when the player
// exists without sessions.
Result<std::optional<int64_t>> SqliteStorage::DeleteSessionsOf(const std::string& playerId) {
  return Write([&](SqliteConnection& db) -> Result<std::optional<int64_t>> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return std::optional<int64_t>();
    db.Prepare("DELETE FROM sessions WHERE account_id = ?1").Bind(1, *accountId).Run();
    return std::optional<int64_t>(db.Changes());
  });
}

Result<std::optional<Account>> SqliteStorage::FindAccount(const std::string& playerId) {
  return Read([&](SqliteConnection& db) -> Result<std::optional<Account>> {
    SqliteStatement& st = db.Prepare(
        "SELECT player_id, display_name, avatar_url, banned, created_at, last_login_at "
        "FROM accounts WHERE player_id = ?1");
    st.Bind(1, playerId);
    if (!st.Step()) return std::optional<Account>();
    Account account = ReadAccount(st, 0);
    st.Reset();
    return std::optional<Account>(std::move(account));
  });
}

Result<bool> SqliteStorage::SetDisplayName(const std::string& playerId, const std::string& name) {
  return Write([&](SqliteConnection& db) -> Result<bool> {
    db.Prepare("UPDATE accounts SET display_name = ?2 WHERE player_id = ?1").Bind(1, playerId).Bind(2, name).Run();
    // SQLite counts matched rows, so setting the name a player already has still returns true;
    // false means no such player.
    return db.Changes() > 0;
  });
}

Result<bool> SqliteStorage::SetBanned(const std::string& playerId, bool banned) {
  return Write([&](SqliteConnection& db) -> Result<bool> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return false;
    db.Prepare("UPDATE accounts SET banned = ?2 WHERE id = ?1").Bind(1, *accountId).Bind(2, banned).Run();
    // Same transaction as the flag, so a ban and the end of the player's sessions take effect
    // together. Lifting a ban does not bring them back; the player logs in again.
    if (banned) db.Prepare("DELETE FROM sessions WHERE account_id = ?1").Bind(1, *accountId).Run();
    return true;
  });
}

// Writes all pairs or none. Keys that are not mentioned stay as they are, while each mentioned one
// takes the new value and also the new visibility, so a public key written with isPublic false
// becomes private.
Status SqliteStorage::SetPlayerData(const std::string& playerId, const std::map<std::string, std::string>& values,
                                    bool isPublic, int64_t now) {
  return Write([&](SqliteConnection& db) -> Status {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    for (const auto& [key, value] : values) {
      db.Prepare(
            "INSERT INTO player_data (account_id, key, value, is_public, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT (account_id, key) DO UPDATE SET value = excluded.value, is_public = excluded.is_public, "
            "updated_at = excluded.updated_at")
          .Bind(1, *accountId)
          .Bind(2, key)
          .Bind(3, value)
          .Bind(4, isPublic)
          .Bind(5, now)
          .Run();
    }
    return Status::Ok();
  });
}

// An empty `keys` asks for everything. Requested keys that are missing, or private when
// includePrivate is false, are simply absent from the map; no value at all means that the player
// does not exist.
Result<std::optional<PlayerData>> SqliteStorage::GetPlayerData(const std::string& playerId,
                                                               const std::vector<std::string>& keys,
                                                               bool includePrivate) {
  return Read([&](SqliteConnection& db) -> Result<std::optional<PlayerData>> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return std::optional<PlayerData>();
    std::set<std::string> wanted(keys.begin(), keys.end());
    PlayerData data;
    SqliteStatement& st = db.Prepare(
        "SELECT key, value, is_public, updated_at FROM player_data WHERE account_id = ?1 AND (is_public = 1 OR ?2)");
    st.Bind(1, *accountId).Bind(2, includePrivate);
    while (st.Step()) {
      std::string key = st.ColumnText(0);
      // Filtered here instead of in SQL, because a list of varying length would need varying query
      // text and Prepare needs fixed literals.
      if (!wanted.empty() && !wanted.count(key)) continue;
      data[key] = PlayerDataRecord{st.ColumnText(1), st.ColumnInt(2) != 0, st.ColumnInt(3)};
    }
    return std::optional<PlayerData>(std::move(data));
  });
}

// Adds `delta` to a balance, creating it when missing, and returns what is stored afterwards.
// Results are held between 0 and 2147483647 rather than refused: 100 with a delta of -150 becomes
// 0 and still succeeds, so a caller who needs full payment cannot read that from the status.
Result<int64_t> SqliteStorage::AddCurrency(const std::string& playerId, const std::string& code, int64_t delta) {
  // Limiting the change first keeps `balance + ?3` far from overflowing 64 bits.
  delta = std::clamp<int64_t>(delta, -BALANCE_MAX, BALANCE_MAX);
  return Write([&](SqliteConnection& db) -> Result<int64_t> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    SqliteStatement& st = db.Prepare(
        "INSERT INTO currencies (account_id, code, balance) VALUES (?1, ?2, MIN(MAX(?3, 0), ?4)) "
        "ON CONFLICT (account_id, code) DO UPDATE SET balance = MIN(MAX(balance + ?3, 0), ?4) RETURNING balance");
    st.Bind(1, *accountId).Bind(2, code).Bind(3, delta).Bind(4, BALANCE_MAX);
    st.Step();
    int64_t balance = st.ColumnInt(0);
    // Steps past the RETURNING row to the end, so that the statement is no longer active.
    st.Run();
    return balance;
  });
}

// Stores the values and keeps statistic_buckets in step with them, which the rank query relies on.
// A value going from 300 to 700 takes one from bucket 1 and adds one to bucket 2. If a name
// appears twice, the second round reads what the first stored, so the counts stay right and the
// last value wins.
Status SqliteStorage::SetStatistics(const std::string& playerId, const std::vector<Statistic>& values, int64_t now) {
  return Write([&](SqliteConnection& db) -> Status {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    for (const Statistic& statistic : values) {
      // The bucket counts follow the value: out of the old value's bucket, into the new one's.
      SqliteStatement& previous = db.Prepare("SELECT value FROM statistics WHERE account_id = ?1 AND name = ?2");
      previous.Bind(1, *accountId).Bind(2, statistic.name);
      // Has to come before the upsert below, which overwrites the old value. A player new to this
      // board has no row, and then no bucket is reduced.
      if (previous.Step()) {
        int64_t old = previous.ColumnInt(0);
        previous.Reset();
        db.Prepare("UPDATE statistic_buckets SET count = count - 1 WHERE name = ?1 AND bucket = ?2 >> "
                   FOURINAROW_BUCKET_SHIFT)
            .Bind(1, statistic.name)
            .Bind(2, old)
            .Run();
      }
      // The upsert creates a bucket with count 1 on first use. If old and new value share a
      // bucket, the minus one and plus one cancel out.
      db.Prepare("INSERT INTO statistic_buckets (name, bucket, count) VALUES (?1, ?2 >> " FOURINAROW_BUCKET_SHIFT
                 ", 1) ON CONFLICT (name, bucket) DO UPDATE SET count = count + 1")
          .Bind(1, statistic.name)
          .Bind(2, statistic.value)
          .Run();
      db.Prepare(
            "INSERT INTO statistics (account_id, name, value, updated_at) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT (account_id, name) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at")
          .Bind(1, *accountId)
          .Bind(2, statistic.name)
          .Bind(3, statistic.value)
          .Bind(4, now)
          .Run();
    }
    return Status::Ok();
  });
}

// Returns the statistics sorted by name, with an empty `names` meaning all of them. Names without
// a stored value are left out, but an unknown player is an error.
Result<std::vector<Statistic>> SqliteStorage::GetStatistics(const std::string& playerId,
                                                            const std::vector<std::string>& names) {
  return Read([&](SqliteConnection& db) -> Result<std::vector<Statistic>> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    std::set<std::string> wanted(names.begin(), names.end());
    std::vector<Statistic> statistics;
    SqliteStatement& st = db.Prepare("SELECT name, value FROM statistics WHERE account_id = ?1 ORDER BY name");
    st.Bind(1, *accountId);
    while (st.Step()) {
      std::string name = st.ColumnText(0);
      if (!wanted.empty() && !wanted.count(name)) continue;
      statistics.push_back({std::move(name), st.ColumnInt(1)});
    }
    return statistics;
  });
}

// Builds a window of the board around the player in three steps: the player's own row, its rank,
// then the nearest rows above and below. AssembleWindow joins them. Reading outward from the
// player avoids walking the whole board down to a low rank.
Result<std::vector<LeaderboardEntry>> SqliteStorage::LeaderboardAroundPlayer(const std::string& statistic,
                                                                             const std::string& playerId,
                                                                             int maxResults) {
  return Read([&](SqliteConnection& db) -> Result<std::vector<LeaderboardEntry>> {
    // Comes before the player lookup, so a request for no rows returns an empty list even for an
    // unknown player.
    if (maxResults <= 0) return std::vector<LeaderboardEntry>();
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    LeaderboardEntry self;
    {
      SqliteStatement& st = db.Prepare(
          "SELECT a.player_id, a.display_name, a.avatar_url, s.value FROM statistics s "
          "JOIN accounts a ON a.id = s.account_id WHERE s.account_id = ?1 AND s.name = ?2");
      st.Bind(1, *accountId).Bind(2, statistic);
      if (!st.Step()) {
        int64_t size = BoardSize(db, statistic);
        // A player without a value on this board sees its end: with 5 entries and maxResults 3 the
        // page starts at position 2. With fewer entries than maxResults the start is held at 0.
        return TopEntries(db, statistic, std::max<int64_t>(0, size - maxResults), maxResults);
      }
      self = ReadEntry(st);
      st.Reset();
    }
    {
      // The rank is the number of entries ahead: whole higher buckets, higher values in the same
      // bucket, and equal values with a lower account id. For a value of 700 in bucket 2 these are
      // the buckets from 3 on (768 and up), the values 701 to 767, and the earlier ties. The
      // shifts need no extra parentheses because SQLite binds them tighter than comparisons.
      SqliteStatement& st = db.Prepare(
          "SELECT (SELECT COALESCE(SUM(count), 0) FROM statistic_buckets WHERE name = ?1 AND bucket > ?2 >> "
          FOURINAROW_BUCKET_SHIFT ") + "
          "(SELECT COUNT(*) FROM statistics WHERE name = ?1 AND value > ?2 AND value < ((?2 >> "
          FOURINAROW_BUCKET_SHIFT ") + 1) << " FOURINAROW_BUCKET_SHIFT ") + "
          "(SELECT COUNT(*) FROM statistics WHERE name = ?1 AND value = ?2 AND account_id < ?3)");
      st.Bind(1, statistic).Bind(2, self.value).Bind(3, *accountId);
      st.Step();
      self.position = st.ColumnInt(0);
      st.Reset();
    }
    // The player takes one place, so either side needs at most this many rows, even when the other
    // side is empty. For maxResults 1 it is 0 and the queries return nothing.
    const int64_t limit = maxResults - 1;
    // Nearest first on both sides: first the equal values, then the strictly higher (or lower) ones.
    std::vector<LeaderboardEntry> above;
    SqliteStatement& equalAbove = db.Prepare(
        "SELECT a.player_id, a.display_name, a.avatar_url, s.value FROM statistics s "
        "JOIN accounts a ON a.id = s.account_id WHERE s.name = ?1 AND s.value = ?2 AND s.account_id < ?3 "
        "ORDER BY s.account_id DESC LIMIT ?4");
    equalAbove.Bind(1, statistic).Bind(2, self.value).Bind(3, *accountId).Bind(4, limit);
    AppendRows(equalAbove, above);
    // Exactly the reverse of board order, so the nearest entry comes first: above 700, a 720
    // precedes a 900, and of two entries with 720 the one with the higher account id comes first.
    SqliteStatement& higher = db.Prepare(
        "SELECT a.player_id, a.display_name, a.avatar_url, s.value FROM statistics s "
        "JOIN accounts a ON a.id = s.account_id WHERE s.name = ?1 AND s.value > ?2 "
        "ORDER BY s.value ASC, s.account_id DESC LIMIT ?3");
    higher.Bind(1, statistic).Bind(2, self.value).Bind(3, limit);
    AppendRows(higher, above);

    // Mirrors the queries above in board order. Splitting equal from differing values lets each
    // query follow one stretch of the statistics_board index.
    std::vector<LeaderboardEntry> below;
    SqliteStatement& equalBelow = db.Prepare(
        "SELECT a.player_id, a.display_name, a.avatar_url, s.value FROM statistics s "
        "JOIN accounts a ON a.id = s.account_id WHERE s.name = ?1 AND s.value = ?2 AND s.account_id > ?3 "
        "ORDER BY s.account_id ASC LIMIT ?4");
    equalBelow.Bind(1, statistic).Bind(2, self.value).Bind(3, *accountId).Bind(4, limit);
    AppendRows(equalBelow, below);
    SqliteStatement& lower = db.Prepare(
        "SELECT a.player_id, a.display_name, a.avatar_url, s.value FROM statistics s "
        "JOIN accounts a ON a.id = s.account_id WHERE s.name = ?1 AND s.value < ?2 "
        "ORDER BY s.value DESC, s.account_id ASC LIMIT ?3");
    lower.Bind(1, statistic).Bind(2, self.value).Bind(3, limit);
    AppendRows(lower, below);
    return AssembleWindow(std::move(above), std::move(self), std::move(below), maxResults);
  });
}

Result<std::vector<LeaderboardEntry>> SqliteStorage::LeaderboardTop(const std::string& statistic,
                                                                    int64_t startPosition, int maxResults) {
  return Read([&](SqliteConnection& db) -> Result<std::vector<LeaderboardEntry>> {
    if (maxResults <= 0) return std::vector<LeaderboardEntry>();
    // A negative start is raised to 0, which also keeps the positions TopEntries computes from
    // going negative.
    return TopEntries(db, statistic, std::max<int64_t>(0, startPosition), maxResults);
  });
}

// Ranks the player among the accounts on their own friend list. The whole list is read in board
// order without a limit, since the place of the player in it is not known beforehand;
// FriendsWindow then makes the selection. Friends without a value for this statistic do not
// appear.
Result<std::vector<LeaderboardEntry>> SqliteStorage::FriendsLeaderboardAroundPlayer(const std::string& statistic,
                                                                                    const std::string& playerId,
                                                                                    int maxResults) {
  return Read([&](SqliteConnection& db) -> Result<std::vector<LeaderboardEntry>> {
    if (maxResults <= 0) return std::vector<LeaderboardEntry>();
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    SqliteStatement& st = db.Prepare(
        "SELECT a.player_id, a.display_name, a.avatar_url, s.value FROM statistics s "
        "JOIN accounts a ON a.id = s.account_id WHERE s.name = ?1 AND "
        "(s.account_id = ?2 OR s.account_id IN (SELECT friend_id FROM friends WHERE account_id = ?2)) "
        "ORDER BY s.value DESC, s.account_id ASC");
    st.Bind(1, statistic).Bind(2, *accountId);
    std::vector<LeaderboardEntry> board;
    AppendRows(st, board);
    return FriendsWindow(std::move(board), playerId, maxResults);
  });
}

Result<std::vector<FriendRecord>> SqliteStorage::ListFriends(const std::string& playerId) {
  return Read([&](SqliteConnection& db) -> Result<std::vector<FriendRecord>> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    // The friends table keeps its implicit rowid, so this is the order in which friends were
    // added; one who is removed and added again moves to the end.
    SqliteStatement& st = db.Prepare(
        "SELECT a.player_id, a.display_name, a.last_login_at, a.avatar_url FROM friends f "
        "JOIN accounts a ON a.id = f.friend_id WHERE f.account_id = ?1 ORDER BY f.rowid");
    st.Bind(1, *accountId);
    std::vector<FriendRecord> friends;
    while (st.Step()) friends.push_back({st.ColumnText(0), st.ColumnText(1), st.ColumnInt(2), st.ColumnText(3)});
    return friends;
  });
}

// Stores one direction only: the friend's own list is not touched. A missing account on either
// side is reported as PlayerNotFound within a successful result, not as an error.
Result<FriendChange> SqliteStorage::AddFriend(const std::string& playerId, const std::string& friendId,
                                              int64_t now) {
  return Write([&](SqliteConnection& db) -> Result<FriendChange> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    std::optional<int64_t> friendRowId = AccountRowId(db, friendId);
    if (!accountId || !friendRowId) return FriendChange::PlayerNotFound;
    db.Prepare("INSERT OR IGNORE INTO friends (account_id, friend_id, created_at) VALUES (?1, ?2, ?3)")
        .Bind(1, *accountId)
        .Bind(2, *friendRowId)
        .Bind(3, now)
        .Run();
    // A pair already present is ignored by the insert, which then changes no row and keeps its
    // first created_at.
    return db.Changes() > 0 ? FriendChange::Done : FriendChange::AlreadyInThatState;
  });
}

// Removes only the entry in this player's list; an entry in the opposite direction stays.
Result<FriendChange> SqliteStorage::RemoveFriend(const std::string& playerId, const std::string& friendId) {
  return Write([&](SqliteConnection& db) -> Result<FriendChange> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    std::optional<int64_t> friendRowId = AccountRowId(db, friendId);
    if (!accountId || !friendRowId) return FriendChange::PlayerNotFound;
    db.Prepare("DELETE FROM friends WHERE account_id = ?1 AND friend_id = ?2")
        .Bind(1, *accountId)
        .Bind(2, *friendRowId)
        .Run();
    return db.Changes() > 0 ? FriendChange::Done : FriendChange::AlreadyInThatState;
  });
}

// The account must exist, because events refer to it by row id; an event for an unknown player is
// an error and nothing is stored.
Status SqliteStorage::WriteEvent(const EventRecord& event) {
  return Write([&](SqliteConnection& db) -> Status {
    std::optional<int64_t> accountId = AccountRowId(db, event.playerId);
    if (!accountId) return NoSuchPlayer(event.playerId);
    db.Prepare("INSERT INTO events (account_id, name, body, created_at) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, *accountId)
        .Bind(2, event.name)
        .Bind(3, event.bodyJson)
        .Bind(4, event.createdAt)
        .Run();
    return Status::Ok();
  });
}

// Lists the newest events first, for one player or, when playerId is empty, for all. An unknown
// player gives an empty list, not an error.
Result<std::vector<EventRecord>> SqliteStorage::ListEvents(const std::string& playerId, int limit) {
  return Read([&](SqliteConnection& db) -> Result<std::vector<EventRecord>> {
    SqliteStatement& st = db.Prepare(
        "SELECT a.player_id, e.name, e.body, e.created_at FROM events e JOIN accounts a ON a.id = e.account_id "
        "WHERE ?1 = '' OR a.player_id = ?1 ORDER BY e.id DESC LIMIT ?2");
    // SQLite reads a negative LIMIT as unlimited, so a negative request is turned into 0 rows.
    st.Bind(1, playerId).Bind(2, static_cast<int64_t>(std::max(0, limit)));
    std::vector<EventRecord> events;
    while (st.Step()) events.push_back({st.ColumnText(0), st.ColumnText(1), st.ColumnText(2), st.ColumnInt(3)});
    return events;
  });
}

Status SqliteStorage::SetTitleData(const std::string& key, const std::string& value) {
  return Write([&](SqliteConnection& db) -> Status {
    db.Prepare("INSERT INTO title_data (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = ?2")
        .Bind(1, key)
        .Bind(2, value)
        .Run();
    return Status::Ok();
  });
}

Result<std::map<std::string, std::string>> SqliteStorage::GetTitleData() {
  return Read([&](SqliteConnection& db) -> Result<std::map<std::string, std::string>> {
    std::map<std::string, std::string> data;
    SqliteStatement& st = db.Prepare("SELECT key, value FROM title_data");
    while (st.Step()) data[st.ColumnText(0)] = st.ColumnText(1);
    return data;
  });
}

Status SqliteStorage::AddNews(const NewsItem& item) {
  return Write([&](SqliteConnection& db) -> Status {
    db.Prepare("INSERT INTO news (title, body, created_at) VALUES (?1, ?2, ?3)")
        .Bind(1, item.title)
        .Bind(2, item.body)
        .Bind(3, item.createdAt)
        .Run();
    return Status::Ok();
  });
}

// Newest first by row id, that is by order of insertion, whatever created_at says.
Result<std::vector<NewsItem>> SqliteStorage::GetNews(int count) {
  return Read([&](SqliteConnection& db) -> Result<std::vector<NewsItem>> {
    SqliteStatement& st = db.Prepare("SELECT title, body, created_at FROM news ORDER BY id DESC LIMIT ?1");
    st.Bind(1, static_cast<int64_t>(std::max(0, count)));
    std::vector<NewsItem> news;
    while (st.Step()) news.push_back({st.ColumnText(0), st.ColumnText(1), st.ColumnInt(2)});
    return news;
  });
}

namespace {
// A macro rather than a constant, so that it joins the neighbouring literals into the single
// string literal that Prepare requires. Its order is the one ReadAd counts on.
#define FOURINAROW_AD_COLUMNS "id, format, unit_key, image, title, url, impressions, clicks, created_at"

// Fills AdRecord by position, so the column list, these indexes and the order of the struct's
// members must change together.
AdRecord ReadAd(SqliteStatement& st) {
  return AdRecord{st.ColumnInt(0),  st.ColumnText(1), st.ColumnText(2), st.ColumnText(3), st.ColumnText(4),
                  st.ColumnText(5), st.ColumnInt(6),  st.ColumnInt(7),  st.ColumnInt(8)};
}
}  // namespace

// Returns the id SQLite assigns. The id and both counters in `ad` are not used: a new ad starts
// with zero impressions and clicks from the table's defaults.
Result<int64_t> SqliteStorage::AddAd(const AdRecord& ad) {
  return Write([&](SqliteConnection& db) -> Result<int64_t> {
    SqliteStatement& st = db.Prepare(
        "INSERT INTO house_ads (format, unit_key, image, title, url, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "RETURNING id");
    st.Bind(1, ad.format).Bind(2, ad.unitKey).Bind(3, ad.image).Bind(4, ad.title).Bind(5, ad.url).Bind(6, ad.createdAt);
    if (!st.Step()) return Status(StatusCode::IoError, "the new ad has no id");
    int64_t id = st.ColumnInt(0);
    st.Reset();
    return id;
  });
}

Result<std::vector<AdRecord>> SqliteStorage::ListAds() {
  return Read([&](SqliteConnection& db) -> Result<std::vector<AdRecord>> {
    SqliteStatement& st = db.Prepare("SELECT " FOURINAROW_AD_COLUMNS " FROM house_ads ORDER BY id");
    std::vector<AdRecord> ads;
    while (st.Step()) ads.push_back(ReadAd(st));
    return ads;
  });
}

// Offers ads made for this unit together with those for every unit of the format, least shown
// first. Ads 1, 2 and 3 with 5, 2 and 2 impressions come back as 2, 3, 1, so counting impressions
// rotates the ads.
Result<std::vector<AdRecord>> SqliteStorage::AdsFor(const std::string& format, const std::string& unitKey) {
  return Read([&](SqliteConnection& db) -> Result<std::vector<AdRecord>> {
    SqliteStatement& st = db.Prepare("SELECT " FOURINAROW_AD_COLUMNS
                                     " FROM house_ads WHERE format = ?1 AND (unit_key = '' OR unit_key = ?2) "
                                     "ORDER BY impressions, id");
    st.Bind(1, format).Bind(2, unitKey);
    std::vector<AdRecord> ads;
    while (st.Step()) ads.push_back(ReadAd(st));
    return ads;
  });
}

// Adds one inside the UPDATE itself, so no count is read and written back separately. Each branch
// is its own literal and so gets its own cached statement. False means that the ad no longer
// exists.
Result<bool> SqliteStorage::CountAd(int64_t adId, AdCount count) {
  return Write([&](SqliteConnection& db) -> Result<bool> {
    db.Prepare(count == AdCount::Impression ? "UPDATE house_ads SET impressions = impressions + 1 WHERE id = ?1"
                                            : "UPDATE house_ads SET clicks = clicks + 1 WHERE id = ?1")
        .Bind(1, adId)
        .Run();
    return db.Changes() > 0;
  });
}

// Deletes the ad together with its counters, which are stored in the same row; false means there
// was none with this id.
Result<bool> SqliteStorage::RemoveAd(int64_t adId) {
  return Write([&](SqliteConnection& db) -> Result<bool> {
    db.Prepare("DELETE FROM house_ads WHERE id = ?1").Bind(1, adId).Run();
    return db.Changes() > 0;
  });
}

}  // namespace fourinarow::server
