// SqliteDb: connection set-up (WAL, synchronous, busy timeout), cached statements, transactions.
#include "server/storage/SqliteDb.h"

#include <sqlite3.h>

namespace fourinarow::server {
namespace {
// Wraps SQLite connections and statements so that failures become SqliteError and handles are
// released by destructors. Open configures a connection, Prepare hands out statements from its
// cache, and SqliteTransaction brackets their use with BEGIN and COMMIT or ROLLBACK. Statements
// belong to their connection, so a reference from Prepare must not outlive it.
constexpr int BUSY_TIMEOUT_MS = 10000;

[[noreturn]] void Throw(sqlite3* db, int code) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw SqliteError(code, "sqlite: " + message);
}
}  // namespace

SqliteStatement::~SqliteStatement() { sqlite3_finalize(_statement); }

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(_statement, index, value);
  if (rc != SQLITE_OK) Throw(_db, rc);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's string may be a
  // temporary.
  int rc = sqlite3_bind_text64(_statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) Throw(_db, rc);
  return *this;
}

bool SqliteStatement::Step() {
  int rc = sqlite3_step(_statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // A failed statement is rewound at once, so that it does not stay active on the connection.
  sqlite3_reset(_statement);
  Throw(_db, rc);
}

void SqliteStatement::Run() {
  while (Step()) {
  }
}

void SqliteStatement::Reset() {
  sqlite3_reset(_statement);
  sqlite3_clear_bindings(_statement);
}

int64_t SqliteStatement::ColumnInt(int column) const { return sqlite3_column_int64(_statement, column); }

std::string SqliteStatement::ColumnText(int column) const {
  const unsigned char* text = sqlite3_column_text(_statement, column);
  // The size is asked for after the text, since sqlite3_column_text may convert the value; using
  // it keeps embedded zero bytes.
  int size = sqlite3_column_bytes(_statement, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::string& path, Durability durability) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // SQLite usually returns a handle even when opening fails, and it must be closed; the message
    // is copied first because it belongs to the handle.
    sqlite3_close_v2(db);
    throw SqliteError(rc, "sqlite: cannot open " + path + ": " + message);
  }
  std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
  sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  sqlite3_extended_result_codes(db, 1);
  connection->Exec("PRAGMA journal_mode=WAL");
  // synchronous is a per-connection setting: every connection sets it.
  connection->Exec(durability == Durability::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  connection->Exec("PRAGMA foreign_keys=ON");
  return connection;
}

SqliteConnection::~SqliteConnection() {
  // Statements are finalized while the connection is still open; otherwise sqlite3_close_v2 would
  // defer the real close.
  _statements.clear();
  sqlite3_close_v2(_db);
}

void SqliteConnection::Exec(const char* sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw SqliteError(rc, "sqlite: " + message);
  }
}

SqliteStatement& SqliteConnection::Prepare(const char* sql) {
  auto it = _statements.find(sql);
  if (it != _statements.end()) {
    it->second->Reset();
    return *it->second;
  }
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (rc != SQLITE_OK) Throw(_db, rc);
  auto [inserted, _] = _statements.emplace(sql, std::make_unique<SqliteStatement>(_db, statement));
  return *inserted->second;
}

int64_t SqliteConnection::Changes() const { return sqlite3_changes64(_db); }

void SqliteConnection::ResetAll() {
  for (auto& [sql, statement] : _statements) statement->Reset();
}

SqliteTransaction::SqliteTransaction(SqliteConnection& db, bool immediate) : _db(db) {
  _db.Exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction() {
  if (_done) return;
  try {
    _db.Exec("ROLLBACK");
  } catch (const SqliteError&) {
    // The transaction is already gone (SQLite rolls back on some errors by itself).
  }
}

void SqliteTransaction::Commit() {
  _db.Exec("COMMIT");
  // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
  _done = true;
}

}  // namespace fourinarow::server
