// PostgresStorage: the connection pool, transactions and their retries, migrations, and the queries
// of every storage operation (the same results as SqliteStorage's, query for query).
#include "server/storage/PostgresStorage.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "server/storage/Crypto.h"
#include "server/storage/LeaderboardWindow.h"
#include "server/storage/PostgresSchema.h"

namespace fourinarow::server {
// Runs each storage operation as SQL on a connection borrowed from a bounded pool. An operation
// wraps its queries in a lambda and hands it to Run, which acquires a connection, opens a
// transaction where the access kind asks for one, commits or rolls back, gives the connection back
// and decides whether a failure may be tried again. Because the lambda can run more than once, it
// builds its result from fresh locals. The pool's idle list and open count are shared between
// threads under one mutex. Open has to succeed first, since it brings the schema up to date.
static_assert(PostgresStorage::SCHEMA_VERSION == PG_MIGRATIONS.size(), "one migration per schema version");

namespace {
// Balances are held to 0..2147483647 by the queries below, although the column itself is a BIGINT.
constexpr int64_t BALANCE_MAX = std::numeric_limits<int32_t>::max();
// Eight random bytes become a player id of 16 hexadecimal characters.
constexpr int PLAYER_ID_BYTES = 8;
// Counts the first try too, so an operation is repeated at most twice.
constexpr int ATTEMPTS = 3;
// Statistic values are counted per bucket of 256 consecutive values (value >> 8), as in SQLite; the
// leaderboard query spells the same shift and size.
constexpr int BUCKET_SHIFT = 8;

// The SQLSTATE is dropped here, so a decision that depends on it, such as a retry, must be made
// before the conversion.
Status FromPg(const PgError& error) { return Status(StatusCode::IoError, error.what()); }
Status NoSuchPlayer(const std::string& playerId) {
  return Status(StatusCode::NotFound, "no player " + playerId);
}

// Translates the public player id into the internal row id that the other tables reference;
// nullopt means there is no such player. It takes no row lock, so use LockAccount when a later
// write depends on what was read.
std::optional<int64_t> AccountRowId(PgConnection& db, const std::string& playerId) {
  PgResult rows = db.Query("SELECT id FROM accounts WHERE player_id = $1", {playerId});
  if (rows.Rows() == 0) return std::nullopt;
  return rows.Int(0, 0);
}

// The account's row id, its row locked against other writers until the transaction ends, so that
// writes of one account that read before they write (the bucket counts) run one after the other.
std::optional<int64_t> LockAccount(PgConnection& db, const std::string& playerId) {
  // FOR NO KEY UPDATE blocks other writers of this row but still lets transactions insert rows
  // that reference the account, because a foreign key check takes only a key-share lock.
  PgResult rows = db.Query("SELECT id FROM accounts WHERE player_id = $1 FOR NO KEY UPDATE", {playerId});
  if (rows.Rows() == 0) return std::nullopt;
  return rows.Int(0, 0);
}

// Expects six adjacent columns in the order read below, starting at `first`. Login selects the row
// id ahead of them and passes 1; FindAccount passes 0.
Account ReadAccount(const PgResult& rows, int row, int first) {
  Account account;
  account.playerId = rows.Text(row, first);
  account.displayName = rows.Text(row, first + 1);
  account.avatarUrl = rows.Text(row, first + 2);
  account.banned = rows.Bool(row, first + 3);
  account.createdAt = rows.Int(row, first + 4);
  account.lastLoginAt = rows.Int(row, first + 5);
  return account;
}

// Columns: player_id, display_name, avatar_url, value.
void AppendEntries(const PgResult& rows, std::vector<LeaderboardEntry>& out) {
  // Rows are appended in query order and their positions are left unset, because only the caller
  // knows where on the board the first row stands.
  for (int row = 0; row < rows.Rows(); ++row) {
    LeaderboardEntry entry;
    entry.playerId = rows.Text(row, 0);
    entry.displayName = rows.Text(row, 1);
    entry.avatarUrl = rows.Text(row, 2);
    entry.value = rows.Int(row, 3);
    out.push_back(std::move(entry));
  }
}

// Returns one page of the board, highest value first and equal values by lower account id. `start`
// is a zero-based offset, and a page that begins past the end is empty. The outer ORDER BY repeats
// the inner one because a join does not promise to keep the order of its input.
std::vector<LeaderboardEntry> TopEntries(PgConnection& db, const std::string& statistic, int64_t start,
                                         int maxResults) {
  // The page of the board first, then its accounts one by one (see LeaderboardAroundPlayer).
  PgResult rows = db.Query(
      "SELECT a.player_id, a.display_name, a.avatar_url, x.value FROM (SELECT account_id, value FROM statistics "
      "WHERE name = $1 ORDER BY value DESC, account_id ASC LIMIT $2 OFFSET $3) AS x "
      "CROSS JOIN LATERAL (SELECT player_id, display_name, avatar_url FROM accounts WHERE id = x.account_id LIMIT 1) "
      "AS a ORDER BY x.value DESC, x.account_id ASC",
      {statistic, static_cast<int64_t>(maxResults), start});
  std::vector<LeaderboardEntry> entries;
  AppendEntries(rows, entries);
  // The first place has position 0, so with start 20 the third row gets position 22.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].position = start + static_cast<int64_t>(i);
  return entries;
}

// The shift rounds towards minus infinity, so buckets stay contiguous below zero: 0 to 255 fall in
// bucket 0, 256 in bucket 1 and -1 in bucket -1. PostgreSQL's >> on a BIGINT gives the same
// result, which the leaderboard query relies on.
int64_t Bucket(int64_t value) { return value >> BUCKET_SHIFT; }
}  // namespace

// Runs `work` on a pooled connection and turns database errors into a Status. A lost connection, a
// serialisation failure or a deadlock leads to another attempt on a newly acquired connection,
// except where a write may already have taken effect. `work` must therefore keep no state between
// calls, and its return type must be constructible from a Status and offer ok().
template <typename Work>
auto PostgresStorage::Run(Access access, Work&& work) -> decltype(work(std::declval<PgConnection&>())) {
  using Outcome = decltype(work(std::declval<PgConnection&>()));
  // The other access kinds rely on PostgreSQL running a lone statement as its own transaction,
  // which saves the round trips for BEGIN and COMMIT. A WriteStatement lambda that issued two
  // writes would lose atomicity.
  const bool transaction = access == Access::Snapshot || access == Access::Write;
  const bool writes = access == Access::Write || access == Access::WriteStatement;
  Status failure(StatusCode::IoError, "postgresql: no attempt");
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::unique_ptr<PgConnection> db;
    try {
      db = Acquire();
    } catch (const PgError& error) {
      // Acquire has already given the pool slot back when it throws, so there is nothing to
      // release, and a failed connect is not repeated.
      return FromPg(error);
    }
    // From here on a write may be applied even when its answer is lost.
    bool sent = access == Access::WriteStatement;
    try {
      if (transaction) {
        db->Exec(access == Access::Snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
      }
      std::optional<Outcome> outcome;
      outcome.emplace(work(*db));
      if (transaction) {
        // An operation that reports failure after some writes, such as SetPlayerData for an
        // unknown player, must leave nothing behind. Outcomes that are ok(), including "not found"
        // values like false or nullopt, go on to COMMIT.
        if (access == Access::Write && !outcome->ok()) {
          db->Exec("ROLLBACK");
        } else {
          // Set before the call, because a connection lost during COMMIT leaves it open whether
          // the server applied the transaction. A loss before this point is harmless: the server
          // discards an uncommitted transaction.
          sent = true;
          db->Exec("COMMIT");
        }
      }
      // Results are plain values copied out of the rows, so the connection can serve another
      // thread before the outcome is returned.
      Release(std::move(db));
      return std::move(*outcome);
    } catch (const PgError& error) {
      failure = FromPg(error);
      bool lost = error.connectionLost();
      if (!lost && transaction) {
        try {
          // A statement error leaves the transaction in an aborted state that refuses further
          // queries, so it must be ended before the connection is pooled again.
          db->Exec("ROLLBACK");
        } catch (const PgError&) {
          // The rollback itself can reveal a broken connection, and that changes the retry
          // decision below.
          lost = !db->Healthy();
        }
      }
      // Released before the next attempt, which acquires again; holding on to it with a pool size
      // of 1 would make this thread wait for itself.
      Release(std::move(db));
      // NOTE: a write that was on its way when the connection broke may have been applied; running
      // it again could apply it twice (coins added twice), so it is answered as failed. Only when the
      // server said it closed the connection before (SQLSTATE class 57P: an operator's or a
      // shutdown's doing) did the write certainly not run.
      bool closedByServer = error.sqlState().rfind("57P", 0) == 0;
      bool unknown = lost && writes && sent && !closedByServer;
      // Examples: a deadlock (40P01) rolls back and runs again; a unique violation returns at
      // once, since repeating it would not help; a read whose connection dropped runs again; an
      // AddCurrency whose connection dropped without a 57P code returns the failure.
      if (unknown || !(lost || error.Retryable())) return failure;
    } catch (const std::exception& error) {
      // A value the server sent that does not parse: nothing of the transaction is kept.
      if (transaction) {
        try {
          db->Exec("ROLLBACK");
        } catch (const PgError&) {
        }
      }
      Release(std::move(db));
      return Status(StatusCode::IoError, std::string("postgresql: ") + error.what());
    }
  }
  // Reached when the last attempt also ended in an error that allowed another try; the caller gets
  // that last error.
  return failure;
}

// Hands out an idle connection or opens a new one, and blocks while all permitted connections are
// in use. `_open` counts both idle and borrowed connections. A connection obtained here has to go
// back through Release, or its slot stays taken.
std::unique_ptr<PgConnection> PostgresStorage::Acquire() {
  std::unique_lock<std::mutex> lock(_poolMutex);
  _poolChanged.wait(lock, [this] { return !_idle.empty() || _open < _options.poolSize; });
  while (!_idle.empty()) {
    // The most recently returned connection is taken first, so under light load the same few
    // connections, with their prepared statements, are reused.
    auto connection = std::move(_idle.back());
    _idle.pop_back();
    if (connection->StillOpen()) return connection;
    --_open;  // closed by the server while idle (a restart, an operator): a fresh one replaces it
  }
  // The slot is claimed before unlocking, so threads connecting at the same time cannot exceed the
  // pool size together. Connecting may take seconds, and other threads can use the pool meanwhile.
  ++_open;
  lock.unlock();
  try {
    return PgConnection::Connect(_options.url);
  } catch (...) {
    lock.lock();
    // A failed connect gives its slot back and wakes one waiter, which can then try for itself;
    // without this the pool would shrink with each failure.
    --_open;
    _poolChanged.notify_one();
    throw;
  }
}

// Returns a healthy connection to the pool or retires a broken one together with the idle ones. A
// null pointer is treated like a broken connection and also frees a slot.
void PostgresStorage::Release(std::unique_ptr<PgConnection> connection) {
  // Declared outside the locked block so that the retired connections are destroyed, and their
  // sockets closed, after the mutex is free.
  std::vector<std::unique_ptr<PgConnection>> dropped;
  {
    std::lock_guard<std::mutex> lock(_poolMutex);
    if (connection && connection->Healthy()) {
      _idle.push_back(std::move(connection));
    } else {
      // A broken connection usually means the server restarted or dropped its clients: the idle
      // ones are most likely gone too, and are opened afresh when next needed.
      --_open;
      // What remains is the number still borrowed. With 8 open, 3 idle and one broken connection
      // being released, the count goes 8, 7, 4. Each of those 4 is judged on its own when it comes
      // back.
      _open -= static_cast<int>(_idle.size());
      dropped = std::move(_idle);
      // A moved-from vector has an unspecified state, so clearing it makes the empty idle list
      // certain.
      _idle.clear();
    }
  }
  // Retiring several connections can free several slots at once, so all waiters are woken and each
  // checks the condition again.
  _poolChanged.notify_all();
  // Closed outside the lock; `connection` (broken) closes here too.
}

PostgresStorage::PostgresStorage(PostgresOptions options) : _options(std::move(options)) {
  // With a size of 0 or less the wait in Acquire could never be satisfied on an empty pool, and
  // the first caller would block forever.
  _options.poolSize = std::max(1, _options.poolSize);
}

PostgresStorage::~PostgresStorage() = default;

// Connects once and migrates before anyone receives the storage, so a wrong URL or an incompatible
// schema shows up here and not in the first operation. The connection used then stays in the pool.
// If a step throws PgError, the half-opened storage is destroyed on return.
Result<std::unique_ptr<PostgresStorage>> PostgresStorage::Open(const PostgresOptions& options) {
  std::unique_ptr<PostgresStorage> storage(new PostgresStorage(options));
  try {
    std::unique_ptr<PgConnection> db = storage->Acquire();
    storage->Migrate(*db);
    storage->Release(std::move(db));
  } catch (const PgError& error) {
    return FromPg(error);
  }
  return storage;
}

// Brings the schema up to SCHEMA_VERSION in a single transaction. PostgreSQL rolls back table
// definitions as well, so a failure in any migration leaves both the tables and the stored version
// as they were.
void PostgresStorage::Migrate(PgConnection& db) {
  db.Exec("BEGIN");
  try {
    // One migration at a time across every server on the database; the lock ends with the transaction.
    db.Exec("SELECT pg_advisory_xact_lock(7350001)");
    // Runs under the advisory lock, so two servers starting together cannot both create the table
    // or insert its first row.
    db.Exec(PG_VERSION_TABLE);
    // Read after the lock is held: a server that waited for another one's migration sees the
    // version that one committed.
    int64_t version = db.Exec("SELECT version FROM schema_version").Int(0, 0);
    // An older server refuses a newer database, whose tables it may not understand. The handler
    // below rolls back and Open returns the message.
    if (version > SCHEMA_VERSION) {
      throw PgError("", "the database has schema version " + std::to_string(version) + ", newer than this server's " +
                            std::to_string(SCHEMA_VERSION), false);
    }
    // Entry v leads from version v to v + 1. A new database at 0 runs entries 0 and 1; one at
    // version 1 runs only entry 1; one at 2 runs none and skips the update.
    for (int64_t v = version; v < SCHEMA_VERSION; ++v) db.Exec(PG_MIGRATIONS[static_cast<size_t>(v)]);
    if (version != SCHEMA_VERSION) {
      db.Query("UPDATE schema_version SET version = $1", {static_cast<int64_t>(SCHEMA_VERSION)});
    }
    db.Exec("COMMIT");
  } catch (const PgError&) {
    // On a dead connection there is nothing to send, and the server drops the transaction by
    // itself. An error from the rollback is swallowed so that the original one reaches the caller.
    if (db.Healthy()) {
      try {
        db.Exec("ROLLBACK");
      } catch (const PgError&) {
      }
    }
    throw;
  }
}

// Finds or creates the account for a hashed custom id, stores the new session and gathers the
// player's combined information. All of it is one transaction, so a new account cannot appear
// without its starting coins. An unknown account and a ban are reported in outcome.status, not as
// an error Status.
Result<LoginOutcome> PostgresStorage::Login(const LoginParams& params) {
  return Run(Access::Write, [&](PgConnection& db) -> Result<LoginOutcome> {
    LoginOutcome outcome;
    int64_t accountId = 0;
    // On success fills both accountId and the account in the outcome. It is called again after an
    // insert conflict, and leaves both untouched when there is no match.
    auto findAccount = [&] {
      PgResult rows = db.Query(
          "SELECT id, player_id, display_name, avatar_url, banned, created_at, last_login_at "
          "FROM accounts WHERE custom_id_hash = $1",
          {params.customIdHash});
      if (rows.Rows() == 0) return false;
      accountId = rows.Int(0, 0);
      outcome.info.account = ReadAccount(rows, 0, 1);
      return true;
    };
    if (!findAccount()) {
      if (!params.createAccount) {
        outcome.status = LoginStatus::AccountNotFound;
        return outcome;
      }
      // Zero serves as "no account yet", since identity values start at 1. The loop ends once
      // either the insert or the second lookup supplies an id.
      while (accountId == 0) {
        std::string playerId = SecureRandom::Hex(PLAYER_ID_BYTES);
        // Nothing is inserted when another login of the same device created the account first (it is
        // then found below) or, very rarely, when the random player id is taken (then another is drawn).
        PgResult inserted = db.Query(
            "INSERT INTO accounts (player_id, custom_id_hash, created_at, last_login_at) VALUES ($1, $2, $3, $3) "
            "ON CONFLICT DO NOTHING RETURNING id",
            {playerId, params.customIdHash, params.now});
        if (inserted.Rows() == 1) {
          accountId = inserted.Int(0, 0);
          // The starting balance is brought into the allowed range: -5 is stored as 0. This runs
          // only for the login that created the account, so a concurrent login cannot grant the
          // coins twice.
          db.Query("INSERT INTO currencies (account_id, code, balance) VALUES ($1, 'CN', $2)",
                   {accountId, std::clamp<int64_t>(params.initialCoins, 0, BALANCE_MAX)});
          outcome.created = true;
          outcome.info.account.playerId = playerId;
          outcome.info.account.createdAt = params.now;
        } else {
          // Under READ COMMITTED, PostgreSQL's default, this lookup is a new statement and sees
          // the account the other login has just committed. `created` stays false in that case. If
          // nothing is found, the player id was the conflict and the loop draws another.
          findAccount();
        }
      }
    }
    // Checked before the login time and session are written, so a banned player leaves no trace of
    // the attempt and gets no session.
    if (outcome.info.account.banned) {
      outcome.status = LoginStatus::AccountBanned;
      return outcome;
    }
    // The account was read before the update below, so the returned copy is set by hand to match
    // the row.
    outcome.info.account.lastLoginAt = params.now;
    db.Query("UPDATE accounts SET last_login_at = $2 WHERE id = $1", {accountId, params.now});
    // Expired sessions go first, before the new one is added and the limit is applied.
    db.Query("DELETE FROM sessions WHERE account_id = $1 AND expires_at <= $2", {accountId, params.now});
    db.Query("INSERT INTO sessions (ticket_hash, account_id, expires_at) VALUES ($1, $2, $3)",
             {params.ticketHash, accountId, params.ticketExpiresAt});
    // Ids grow in order of issue, so the newest sessions are kept, the one just inserted among
    // them. With a limit of 2 and ids 5, 7 and 9, session 5 is deleted. A limit of 0 or less means
    // no limit.
    if (params.maxSessionsPerAccount > 0) {
      db.Query(
          "DELETE FROM sessions WHERE account_id = $1 AND id NOT IN "
          "(SELECT id FROM sessions WHERE account_id = $1 ORDER BY id DESC LIMIT $2)",
          {accountId, params.maxSessionsPerAccount});
    }

    // The combined information in one statement: coins (kind 0), player data (1), title data (2),
    // statistics (3, by name in byte order, as SQLite sorts).
    PgResult info = db.Query(
        "SELECT * FROM (SELECT 0 AS kind, code AS name, ''::text AS text, ''::bytea AS bytes, false AS flag, "
        "balance AS number FROM currencies WHERE account_id = $1 "
        "UNION ALL SELECT 1, key, '', value, is_public, updated_at FROM player_data WHERE account_id = $1 "
        "UNION ALL SELECT 2, key, value, '', false, 0 FROM title_data "
        "UNION ALL SELECT 3, name, '', '', false, value FROM statistics WHERE account_id = $1) AS info "
        "ORDER BY kind, name COLLATE \"C\"",
        {accountId});
    // Each kind fills only some of the shared columns: 1 is the name, 2 text, 3 bytes, 4 a flag
    // and 5 a number. The number is a balance for currencies, the update time for player data and
    // the value for statistics. Private player data is included.
    for (int row = 0; row < info.Rows(); ++row) {
      std::string name = info.Text(row, 1);
      switch (info.Int(row, 0)) {
        case 0: outcome.info.currencies[name] = info.Int(row, 5); break;
        case 1:
          outcome.info.playerData[name] = PlayerDataRecord{info.Bytes(row, 3), info.Bool(row, 4), info.Int(row, 5)};
          break;
        case 2: outcome.info.titleData[name] = info.Text(row, 2); break;
        // Statistics go into a vector, so the ORDER BY of the query decides their order; the other
        // kinds land in containers keyed by name.
        default: outcome.info.statistics.push_back({std::move(name), info.Int(row, 5)}); break;
      }
    }
    return outcome;
  });
}

// Resolves a ticket hash to its player. Unknown, expired and banned all look the same to the
// caller: an empty optional. A session whose expiry equals `now` already counts as expired, which
// matches the <= in DeleteExpiredSessions.
Result<std::optional<SessionRecord>> PostgresStorage::FindSession(const std::string& ticketHash, int64_t now) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::optional<SessionRecord>> {
    PgResult rows = db.Query(
        "SELECT a.player_id, s.expires_at FROM sessions s JOIN accounts a ON a.id = s.account_id "
        "WHERE s.ticket_hash = $1 AND s.expires_at > $2 AND NOT a.banned",
        {ticketHash, now});
    if (rows.Rows() == 0) return std::optional<SessionRecord>();
    return std::optional<SessionRecord>(SessionRecord{rows.Text(0, 0), rows.Int(0, 1)});
  });
}

Status PostgresStorage::DeleteExpiredSessions(int64_t now) {
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Status {
    db.Query("DELETE FROM sessions WHERE expires_at <= $1", {now});
    return Status::Ok();
  });
}

// True only when a row was removed, so ending the same session a second time returns false.
Result<bool> PostgresStorage::DeleteSession(const std::string& ticketHash) {
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Result<bool> {
    return db.Query("DELETE FROM sessions WHERE ticket_hash = $1", {ticketHash}).Affected() > 0;
  });
}

// An empty optional means the player does not exist, while 0 means the player exists but had no
// sessions.
Result<std::optional<int64_t>> PostgresStorage::DeleteSessionsOf(const std::string& playerId) {
  return Run(Access::Write, [&](PgConnection& db) -> Result<std::optional<int64_t>> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return std::optional<int64_t>();
    return std::optional<int64_t>(db.Query("DELETE FROM sessions WHERE account_id = $1", {*accountId}).Affected());
  });
}

// An unknown player is an empty optional inside a successful result; an error Status is left for
// database failures.
Result<std::optional<Account>> PostgresStorage::FindAccount(const std::string& playerId) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::optional<Account>> {
    PgResult rows = db.Query(
        "SELECT player_id, display_name, avatar_url, banned, created_at, last_login_at "
        "FROM accounts WHERE player_id = $1",
        {playerId});
    if (rows.Rows() == 0) return std::optional<Account>();
    return std::optional<Account>(ReadAccount(rows, 0, 0));
  });
}

// PostgreSQL counts matched rows even when the value stays the same, so setting the current name
// again still returns true. False means there is no such player.
Result<bool> PostgresStorage::SetDisplayName(const std::string& playerId, const std::string& name) {
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Result<bool> {
    return db.Query("UPDATE accounts SET display_name = $2 WHERE player_id = $1", {playerId, name}).Affected() > 0;
  });
}

// The ban and the removal of the sessions commit together. Lifting a ban does not bring sessions
// back; the player has to log in again.
Result<bool> PostgresStorage::SetBanned(const std::string& playerId, bool banned) {
  return Run(Access::Write, [&](PgConnection& db) -> Result<bool> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return false;
    db.Query("UPDATE accounts SET banned = $2 WHERE id = $1", {*accountId, banned});
    if (banned) db.Query("DELETE FROM sessions WHERE account_id = $1", {*accountId});
    return true;
  });
}

Status PostgresStorage::SetPlayerData(const std::string& playerId, const std::map<std::string, std::string>& values,
                                      bool isPublic, int64_t now) {
  // One key (the usual write) is one statement; several are one transaction.
  return Run(values.size() == 1 ? Access::WriteStatement : Access::Write, [&](PgConnection& db) -> Status {
    // The map yields keys in sorted order, so concurrent writes of several keys for one player
    // reach the rows in the same order and do not deadlock on each other. The INSERT takes the
    // account id from a SELECT, which yields no row for an unknown player.
    for (const auto& [key, value] : values) {
      int64_t written =
          db.Query("INSERT INTO player_data (account_id, key, value, is_public, updated_at) "
                   "SELECT id, $2, $3, $4, $5 FROM accounts WHERE player_id = $1 "
                   "ON CONFLICT (account_id, key) DO UPDATE SET value = excluded.value, "
                   "is_public = excluded.is_public, updated_at = excluded.updated_at",
                   {playerId, key, PgParam::Bytes(value), isPublic, now})
              .Affected();
      // Zero rows can only mean the account is missing, since an existing key is updated and
      // counted. The error Status makes Run roll back a write of several keys.
      if (written == 0) return NoSuchPlayer(playerId);
    }
    return Status::Ok();
  });
}

// Returns the requested keys, or all of them when `keys` is empty. Keys that are absent, or
// private while includePrivate is false, are simply left out; an empty optional is returned only
// for an unknown player.
Result<std::optional<PlayerData>> PostgresStorage::GetPlayerData(const std::string& playerId,
                                                                 const std::vector<std::string>& keys,
                                                                 bool includePrivate) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::optional<PlayerData>> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return std::optional<PlayerData>();
    std::set<std::string> wanted(keys.begin(), keys.end());
    PlayerData data;
    PgResult rows = db.Query(
        "SELECT key, value, is_public, updated_at FROM player_data WHERE account_id = $1 AND (is_public OR $2)",
        {*accountId, includePrivate});
    for (int row = 0; row < rows.Rows(); ++row) {
      std::string key = rows.Text(row, 0);
      // The names are filtered here and not in SQL, so one prepared statement serves any number of
      // requested keys.
      if (!wanted.empty() && !wanted.count(key)) continue;
      data[key] = PlayerDataRecord{rows.Bytes(row, 1), rows.Bool(row, 2), rows.Int(row, 3)};
    }
    return std::optional<PlayerData>(std::move(data));
  });
}

// Adds `delta` to a balance, which may be negative, and returns the new balance. The change is one
// upsert, so concurrent additions cannot overwrite each other. The result is held in range: 100
// with -150 becomes 0, and 2147483600 with 100 becomes 2147483647. A currency the player does not
// hold yet starts from 0.
Result<int64_t> PostgresStorage::AddCurrency(const std::string& playerId, const std::string& code, int64_t delta) {
  // Limiting the delta first keeps the addition inside the SQL well within BIGINT, whatever the
  // caller passes.
  delta = std::clamp<int64_t>(delta, -BALANCE_MAX, BALANCE_MAX);
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Result<int64_t> {
    PgResult rows = db.Query(
        "INSERT INTO currencies (account_id, code, balance) "
        "SELECT id, $2, LEAST(GREATEST($3::bigint, 0), $4::bigint) FROM accounts WHERE player_id = $1 "
        "ON CONFLICT (account_id, code) DO UPDATE "
        "SET balance = LEAST(GREATEST(currencies.balance + $3::bigint, 0), $4::bigint) RETURNING balance",
        {playerId, code, delta, BALANCE_MAX});
    // RETURNING yields a row for both the insert and the update, so no row means that the player
    // does not exist.
    if (rows.Rows() == 0) return NoSuchPlayer(playerId);
    return rows.Int(0, 0);
  });
}

// Stores values and keeps the per-bucket counts in step with them in the same transaction. The
// leaderboard derives positions from those counts, so code that changes the statistics table has
// to adjust statistic_buckets as well.
Status PostgresStorage::SetStatistics(const std::string& playerId, const std::vector<Statistic>& values, int64_t now) {
  return Run(Access::Write, [&](PgConnection& db) -> Status {
    // The lock comes before any value is read. Otherwise two writers could both see the same old
    // value and take it out of its bucket twice.
    std::optional<int64_t> accountId = LockAccount(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    // The bucket counts follow the values: out of an old value's bucket, into the new one's.
    // NOTE: the bucket rows are updated in one order (by name, then bucket) in every transaction, so
    // that writers of different players who cross each other's buckets cannot deadlock.
    std::map<std::pair<std::string, int64_t>, int64_t> deltas;
    for (const Statistic& statistic : values) {
      PgResult previous =
          db.Query("SELECT value FROM statistics WHERE account_id = $1 AND name = $2", {*accountId, statistic.name});
      // Going from 300 to 700 gives -1 for bucket 1 and +1 for bucket 2; going from 300 to 310
      // cancels to 0 in bucket 1. A first value has no old bucket and only adds. If a name appears
      // twice in `values`, the second pass reads what the first one wrote, so the counts still add
      // up.
      if (previous.Rows() == 1) --deltas[{statistic.name, Bucket(previous.Int(0, 0))}];
      ++deltas[{statistic.name, Bucket(statistic.value)}];
      db.Query(
          "INSERT INTO statistics (account_id, name, value, updated_at) VALUES ($1, $2, $3, $4) "
          "ON CONFLICT (account_id, name) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
          {*accountId, statistic.name, statistic.value, now});
    }
    // The map is sorted by name and then bucket, which gives the fixed order described above. Zero
    // changes are skipped, so an update within one bucket takes no lock on a row that players
    // share.
    for (const auto& [bucket, delta] : deltas) {
      if (delta == 0) continue;
      db.Query(
          "INSERT INTO statistic_buckets (name, bucket, count) VALUES ($1, $2, $3) "
          "ON CONFLICT (name, bucket) DO UPDATE SET count = statistic_buckets.count + excluded.count",
          {bucket.first, bucket.second, delta});
    }
    return Status::Ok();
  });
}

// Returns the named statistics, or all when `names` is empty, sorted by name in byte order. Names
// without a value are left out, whereas an unknown player is a NotFound error.
Result<std::vector<Statistic>> PostgresStorage::GetStatistics(const std::string& playerId,
                                                              const std::vector<std::string>& names) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::vector<Statistic>> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    std::set<std::string> wanted(names.begin(), names.end());
    std::vector<Statistic> statistics;
    PgResult rows = db.Query("SELECT name, value FROM statistics WHERE account_id = $1 ORDER BY name COLLATE \"C\"",
                             {*accountId});
    for (int row = 0; row < rows.Rows(); ++row) {
      std::string name = rows.Text(row, 0);
      if (!wanted.empty() && !wanted.count(name)) continue;
      statistics.push_back({std::move(name), rows.Int(row, 1)});
    }
    return statistics;
  });
}

// Returns up to maxResults entries with the player near the middle, or the end of the board when
// the player has no value there. The position is a count of better entries: for value 700 in
// bucket 2 it adds the counts of buckets 3 and up, the values 701 to 767, and equal values with a
// lower account id. Only one bucket has to be scanned, not the whole board above. Reading it all
// in one statement keeps counts and values consistent.
Result<std::vector<LeaderboardEntry>> PostgresStorage::LeaderboardAroundPlayer(const std::string& statistic,
                                                                               const std::string& playerId,
                                                                               int maxResults) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::vector<LeaderboardEntry>> {
    if (maxResults <= 0) return std::vector<LeaderboardEntry>();
    // One statement (one round trip, one snapshot): part 0 is the player with their position (the
    // bucket counts above the player's bucket, the higher values inside it, the equal values of older
    // accounts); parts 1 and 2 the entries above, nearest first (equal values, then higher ones);
    // parts 3 and 4 those below. k1 and k2 order each part. NOTE: each part and its accounts are
    // LATERAL subqueries, so that the kept plan walks the board index from the player's value and
    // looks up each account by its key (planned for an unknown LIMIT, a join read every account; the
    // LIMIT 1 keeps the planner from turning the lookup back into such a join).
    PgResult rows = db.Query(
        "WITH me AS (SELECT s.account_id, s.value, s.value >> 8 AS bucket FROM accounts a "
        "JOIN statistics s ON s.account_id = a.id AND s.name = $1 WHERE a.player_id = $2) "
        "SELECT 0 AS part, a.player_id, a.display_name, a.avatar_url, me.value, "
        "(SELECT COALESCE(SUM(b.count), 0) FROM statistic_buckets b WHERE b.name = $1 AND b.bucket > me.bucket) + "
        "(SELECT COUNT(*) FROM statistics t WHERE t.name = $1 AND t.value > me.value "
        "AND t.value < (me.bucket + 1) * 256) + "
        "(SELECT COUNT(*) FROM statistics t WHERE t.name = $1 AND t.value = me.value "
        "AND t.account_id < me.account_id) AS position, 0::bigint AS k1, 0::bigint AS k2 "
        "FROM me JOIN accounts a ON a.id = me.account_id "
        "UNION ALL SELECT 1, a.player_id, a.display_name, a.avatar_url, x.value, 0, 0, -x.account_id FROM me "
        "CROSS JOIN LATERAL (SELECT s.account_id, s.value FROM statistics s WHERE s.name = $1 "
        "AND s.value = me.value AND s.account_id < me.account_id "
        "ORDER BY s.account_id DESC LIMIT $3) AS x "
        "CROSS JOIN LATERAL (SELECT player_id, display_name, avatar_url FROM accounts "
        "WHERE id = x.account_id LIMIT 1) AS a "
        "UNION ALL SELECT 2, a.player_id, a.display_name, a.avatar_url, x.value, 0, x.value, -x.account_id FROM me "
        "CROSS JOIN LATERAL (SELECT s.account_id, s.value FROM statistics s WHERE s.name = $1 AND s.value > me.value "
        "ORDER BY s.value ASC, s.account_id DESC LIMIT $3) AS x "
        "CROSS JOIN LATERAL (SELECT player_id, display_name, avatar_url FROM accounts "
        "WHERE id = x.account_id LIMIT 1) AS a "
        "UNION ALL SELECT 3, a.player_id, a.display_name, a.avatar_url, x.value, 0, 0, x.account_id FROM me "
        "CROSS JOIN LATERAL (SELECT s.account_id, s.value FROM statistics s WHERE s.name = $1 "
        "AND s.value = me.value AND s.account_id > me.account_id "
        "ORDER BY s.account_id ASC LIMIT $3) AS x "
        "CROSS JOIN LATERAL (SELECT player_id, display_name, avatar_url FROM accounts "
        "WHERE id = x.account_id LIMIT 1) AS a "
        "UNION ALL SELECT 4, a.player_id, a.display_name, a.avatar_url, x.value, 0, -x.value, x.account_id FROM me "
        "CROSS JOIN LATERAL (SELECT s.account_id, s.value FROM statistics s WHERE s.name = $1 AND s.value < me.value "
        "ORDER BY s.value DESC, s.account_id ASC LIMIT $3) AS x "
        "CROSS JOIN LATERAL (SELECT player_id, display_name, avatar_url FROM accounts "
        "WHERE id = x.account_id LIMIT 1) AS a "
        "ORDER BY part, k1, k2",
        {statistic, playerId, static_cast<int64_t>(maxResults - 1)});
    // The rows are sorted by part, so the player's own row comes first if it exists. The other
    // parts join against `me`, so without that row the result is empty.
    if (rows.Rows() == 0 || rows.Int(0, 0) != 0) {
      // No such player, or one without a value on this board: the board's last entries.
      if (!AccountRowId(db, playerId)) return NoSuchPlayer(playerId);
      // With 12 entries on the board and maxResults 5, the page starts at 7 and covers positions 7
      // to 11. On a board shorter than the page, the start is held at 0.
      int64_t size = db.Query("SELECT COUNT(*) FROM statistics WHERE name = $1", {statistic}).Int(0, 0);
      return TopEntries(db, statistic, std::max<int64_t>(0, size - maxResults), maxResults);
    }
    std::vector<LeaderboardEntry> above;
    std::vector<LeaderboardEntry> below;
    LeaderboardEntry self;
    for (int row = 0; row < rows.Rows(); ++row) {
      // The struct takes position before value and the avatar last, so the column indexes are not
      // in ascending order. Only part 0 carries a real position; the zeros of the others are
      // replaced in AssembleWindow.
      LeaderboardEntry entry{rows.Text(row, 1), rows.Text(row, 2), rows.Int(row, 5), rows.Int(row, 4),
                             rows.Text(row, 3)};
      int64_t part = rows.Int(row, 0);
      // Part 1 sorts before part 2, so equal values are added to `above` ahead of higher ones,
      // which keeps the nearest entry first. Parts 3 and 4 do the same for `below`.
      if (part == 0) self = std::move(entry);
      else if (part <= 2) above.push_back(std::move(entry));
      else below.push_back(std::move(entry));
    }
    // Each part fetched up to maxResults - 1 entries, enough for one side to fill the window
    // alone. With maxResults 5, one entry above and ten below, the window holds 1 above, the
    // player and 3 below.
    return AssembleWindow(std::move(above), std::move(self), std::move(below), maxResults);
  });
}

// Returns a page of the board from a zero-based position. A negative start is moved to 0, because
// PostgreSQL rejects a negative OFFSET.
Result<std::vector<LeaderboardEntry>> PostgresStorage::LeaderboardTop(const std::string& statistic,
                                                                      int64_t startPosition, int maxResults) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::vector<LeaderboardEntry>> {
    if (maxResults <= 0) return std::vector<LeaderboardEntry>();
    return TopEntries(db, statistic, std::max<int64_t>(0, startPosition), maxResults);
  });
}

// Builds the whole small board of the player and their friends, then cuts the window out of it.
// Positions count within this group, not on the global board. Friends without a value for the
// statistic do not appear.
Result<std::vector<LeaderboardEntry>> PostgresStorage::FriendsLeaderboardAroundPlayer(const std::string& statistic,
                                                                                      const std::string& playerId,
                                                                                      int maxResults) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::vector<LeaderboardEntry>> {
    // Also protects FriendsWindow, which converts maxResults to an unsigned size and would turn a
    // negative number into a huge one.
    if (maxResults <= 0) return std::vector<LeaderboardEntry>();
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    std::vector<LeaderboardEntry> board;
    // The player and their friends first, then their values by key: never a walk over the board.
    AppendEntries(db.Query("SELECT a.player_id, a.display_name, a.avatar_url, s.value FROM "
                           "(SELECT $2::bigint AS id UNION SELECT friend_id FROM friends WHERE account_id = $2) AS f "
                           "JOIN statistics s ON s.account_id = f.id AND s.name = $1 "
                           "JOIN accounts a ON a.id = s.account_id ORDER BY s.value DESC, s.account_id ASC",
                           {statistic, *accountId}),
                  board);
    return FriendsWindow(std::move(board), playerId, maxResults);
  });
}

// Lists the friends this player has added, oldest addition first. Friendship is stored in one
// direction, so players who added this one are not included. No friends gives an empty list; an
// unknown player gives NotFound.
Result<std::vector<FriendRecord>> PostgresStorage::ListFriends(const std::string& playerId) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::vector<FriendRecord>> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    if (!accountId) return NoSuchPlayer(playerId);
    PgResult rows = db.Query(
        "SELECT a.player_id, a.display_name, a.last_login_at, a.avatar_url FROM friends f "
        "JOIN accounts a ON a.id = f.friend_id WHERE f.account_id = $1 ORDER BY f.id",
        {*accountId});
    std::vector<FriendRecord> friends;
    for (int row = 0; row < rows.Rows(); ++row) {
      friends.push_back({rows.Text(row, 0), rows.Text(row, 1), rows.Int(row, 2), rows.Text(row, 3)});
    }
    return friends;
  });
}

// Adds a single row from the player to the friend; the reverse direction is a separate call. The
// result tells apart a missing player on either side, a new entry and one that was already there.
Result<FriendChange> PostgresStorage::AddFriend(const std::string& playerId, const std::string& friendId,
                                                int64_t now) {
  return Run(Access::Write, [&](PgConnection& db) -> Result<FriendChange> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    std::optional<int64_t> friendRowId = AccountRowId(db, friendId);
    if (!accountId || !friendRowId) return FriendChange::PlayerNotFound;
    // The unique pair of ids turns a repeated or simultaneous addition into zero affected rows
    // instead of an error.
    int64_t added = db.Query(
                          "INSERT INTO friends (account_id, friend_id, created_at) VALUES ($1, $2, $3) "
                          "ON CONFLICT (account_id, friend_id) DO NOTHING",
                          {*accountId, *friendRowId, now})
                        .Affected();
    return added > 0 ? FriendChange::Done : FriendChange::AlreadyInThatState;
  });
}

// Removes only the player's own entry and leaves the friend's list alone. Removing someone who is
// not on the list reports AlreadyInThatState.
Result<FriendChange> PostgresStorage::RemoveFriend(const std::string& playerId, const std::string& friendId) {
  return Run(Access::Write, [&](PgConnection& db) -> Result<FriendChange> {
    std::optional<int64_t> accountId = AccountRowId(db, playerId);
    std::optional<int64_t> friendRowId = AccountRowId(db, friendId);
    if (!accountId || !friendRowId) return FriendChange::PlayerNotFound;
    int64_t removed =
        db.Query("DELETE FROM friends WHERE account_id = $1 AND friend_id = $2", {*accountId, *friendRowId}).Affected();
    return removed > 0 ? FriendChange::Done : FriendChange::AlreadyInThatState;
  });
}

// Looks up the account and inserts the event in one statement; an unknown player selects no row,
// which shows as zero rows written.
Status PostgresStorage::WriteEvent(const EventRecord& event) {
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Status {
    int64_t written = db.Query(
                            "INSERT INTO events (account_id, name, body, created_at) "
                            "SELECT id, $2, $3, $4 FROM accounts WHERE player_id = $1",
                            {event.playerId, event.name, event.bodyJson, event.createdAt})
                          .Affected();
    if (written == 0) return NoSuchPlayer(event.playerId);
    return Status::Ok();
  });
}

// Lists events newest first, for one player or, when playerId is empty, for all players. An
// unknown player gives an empty list here, not NotFound.
Result<std::vector<EventRecord>> PostgresStorage::ListEvents(const std::string& playerId, int limit) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::vector<EventRecord>> {
    // PostgreSQL rejects a negative LIMIT, so a negative limit becomes 0 and returns nothing.
    const int64_t count = std::max(0, limit);
    // Two statements rather than one with "$1 = '' OR ...", whose kept plan could not use the index.
    PgResult rows =
        playerId.empty()
            ? db.Query("SELECT a.player_id, x.name, x.body, x.created_at FROM "
                       "(SELECT id, account_id, name, body, created_at FROM events ORDER BY id DESC LIMIT $1) AS x "
                       "CROSS JOIN LATERAL (SELECT player_id FROM accounts WHERE id = x.account_id LIMIT 1) AS a "
                       "ORDER BY x.id DESC",
                       {count})
            : db.Query("SELECT a.player_id, e.name, e.body, e.created_at FROM events e "
                       "JOIN accounts a ON a.id = e.account_id WHERE a.player_id = $1 ORDER BY e.id DESC LIMIT $2",
                       {playerId, count});
    std::vector<EventRecord> events;
    for (int row = 0; row < rows.Rows(); ++row) {
      events.push_back({rows.Text(row, 0), rows.Text(row, 1), rows.Text(row, 2), rows.Int(row, 3)});
    }
    return events;
  });
}

// Creates the key or replaces its value. Login reads the same table, so the next login already
// carries the change.
Status PostgresStorage::SetTitleData(const std::string& key, const std::string& value) {
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Status {
    db.Query("INSERT INTO title_data (key, value) VALUES ($1, $2) "
             "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
             {key, value});
    return Status::Ok();
  });
}

Result<std::map<std::string, std::string>> PostgresStorage::GetTitleData() {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::map<std::string, std::string>> {
    std::map<std::string, std::string> data;
    PgResult rows = db.Query("SELECT key, value FROM title_data");
    for (int row = 0; row < rows.Rows(); ++row) data[rows.Text(row, 0)] = rows.Text(row, 1);
    return data;
  });
}

Status PostgresStorage::AddNews(const NewsItem& item) {
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Status {
    db.Query("INSERT INTO news (title, body, created_at) VALUES ($1, $2, $3)", {item.title, item.body, item.createdAt});
    return Status::Ok();
  });
}

// Returns up to `count` items, latest added first. The order follows the id, not created_at, so an
// item inserted late with an old date still comes first.
Result<std::vector<NewsItem>> PostgresStorage::GetNews(int count) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::vector<NewsItem>> {
    PgResult rows = db.Query("SELECT title, body, created_at FROM news ORDER BY id DESC LIMIT $1",
                             {static_cast<int64_t>(std::max(0, count))});
    std::vector<NewsItem> news;
    for (int row = 0; row < rows.Rows(); ++row) {
      news.push_back({rows.Text(row, 0), rows.Text(row, 1), rows.Int(row, 2)});
    }
    return news;
  });
}

namespace {
// The order must match the indexes in ReadAds. Being a macro, it joins the neighbouring literals
// at compile time, so each query stays one string literal with a fixed address, as the statement
// cache requires.
#define FOURINAROW_PG_AD_COLUMNS "id, format, unit_key, image, title, url, impressions, clicks, created_at"

// Reads columns by index in the order of the macro above, so a new column has to be added in both
// places.
std::vector<AdRecord> ReadAds(const PgResult& rows) {
  std::vector<AdRecord> ads;
  for (int row = 0; row < rows.Rows(); ++row) {
    ads.push_back(AdRecord{rows.Int(row, 0), rows.Text(row, 1), rows.Text(row, 2), rows.Text(row, 3),
                           rows.Text(row, 4), rows.Text(row, 5), rows.Int(row, 6), rows.Int(row, 7),
                           rows.Int(row, 8)});
  }
  return ads;
}
}  // namespace

// Stores a new ad and returns its generated id. The impression and click counts in `ad` are not
// sent; both start at the column default of 0.
Result<int64_t> PostgresStorage::AddAd(const AdRecord& ad) {
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Result<int64_t> {
    PgResult rows = db.Query(
        "INSERT INTO house_ads (format, unit_key, image, title, url, created_at) VALUES ($1, $2, $3, $4, $5, $6) "
        "RETURNING id",
        {ad.format, ad.unitKey, ad.image, ad.title, ad.url, ad.createdAt});
    if (rows.Rows() != 1) return Status(StatusCode::IoError, "the new ad has no id");
    return rows.Int(0, 0);
  });
}

Result<std::vector<AdRecord>> PostgresStorage::ListAds() {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::vector<AdRecord>> {
    return ReadAds(db.Query("SELECT " FOURINAROW_PG_AD_COLUMNS " FROM house_ads ORDER BY id"));
  });
}

// Returns matching ads with the least shown first and equal counts by id, so an ad moves back in
// the order as CountAd records impressions for it.
Result<std::vector<AdRecord>> PostgresStorage::AdsFor(const std::string& format, const std::string& unitKey) {
  return Run(Access::Read, [&](PgConnection& db) -> Result<std::vector<AdRecord>> {
    return ReadAds(db.Query("SELECT " FOURINAROW_PG_AD_COLUMNS
                            " FROM house_ads WHERE format = $1 AND (unit_key = '' OR unit_key = $2) "
                            "ORDER BY impressions, id",
                            {format, unitKey}));
  });
}

// Adds one to a counter inside the UPDATE, so simultaneous counts are not lost. Both branches are
// string literals, and each gets its own prepared statement. False means the ad no longer exists.
Result<bool> PostgresStorage::CountAd(int64_t adId, AdCount count) {
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Result<bool> {
    PgResult done = db.Query(count == AdCount::Impression
                                 ? "UPDATE house_ads SET impressions = impressions + 1 WHERE id = $1"
                                 : "UPDATE house_ads SET clicks = clicks + 1 WHERE id = $1",
                             {adId});
    return done.Affected() > 0;
  });
}

// The counts are stored in the ad's own row and disappear with it. False means no ad had this id.
Result<bool> PostgresStorage::RemoveAd(int64_t adId) {
  return Run(Access::WriteStatement, [&](PgConnection& db) -> Result<bool> {
    return db.Query("DELETE FROM house_ads WHERE id = $1", {adId}).Affected() > 0;
  });
}

}  // namespace fourinarow::server
