// A thin RAII layer over the SQLite C API: a connection with a cache of prepared statements, and
// statements whose values are always bound as parameters (no value is ever pasted into SQL text).
// Errors throw SqliteError; SqliteStorage turns them into Status values at its interface.
//
//   SqliteStatement& st = db.Prepare("SELECT value FROM title_data WHERE key = ?1");
//   st.Bind(1, key);
//   while (st.Step()) values.push_back(st.ColumnText(0));
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace fourinarow::server {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), _code(code) {}
  int code() const { return _code; }

 private:
  int _code;
};

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : _db(db), _statement(statement) {}
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& Bind(int index, int64_t value);
  SqliteStatement& Bind(int index, std::string_view value);
  SqliteStatement& Bind(int index, const char* value) { return Bind(index, std::string_view(value)); }
  SqliteStatement& Bind(int index, const std::string& value) { return Bind(index, std::string_view(value)); }
  SqliteStatement& Bind(int index, bool value) { return Bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  SqliteStatement& Bind(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }

  // True while a row is available; false when done.
  bool Step();
  // Runs a statement that returns no rows (or whose rows are ignored) to its end.
  void Run();
  // Clears the bindings and rewinds; Prepare does this for every statement it hands out.
  void Reset();

  int64_t ColumnInt(int column) const;
  std::string ColumnText(int column) const;

 private:
  sqlite3* _db;
  sqlite3_stmt* _statement;
};

enum class Durability {
  Full,   // synchronous=FULL: a committed transaction survives a crash or a power cut
  Normal  // synchronous=NORMAL: faster; for tools that bulk-load a database
};

class SqliteConnection {
 public:
  // Opens (creating it when missing) the database file in WAL mode, with foreign keys on and a busy
  // timeout so that another process writing the same file makes this one wait instead of failing.
  static std::unique_ptr<SqliteConnection> Open(const std::string& path, Durability durability);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // For fixed statements without values (schema, transactions).
  void Exec(const char* sql);
  // A cached prepared statement, reset and ready for binding. Valid until the next Prepare of the
  // same text on this connection.
  // NOTE: `sql` must be a string literal: the cache is keyed by its address.
  SqliteStatement& Prepare(const char* sql);
  int64_t Changes() const;
  // Rewinds every cached statement, so that none keeps a finished transaction's snapshot alive.
  void ResetAll();

  sqlite3* handle() { return _db; }

 private:
  explicit SqliteConnection(sqlite3* db) : _db(db) {}
  sqlite3* _db;
  std::unordered_map<const char*, std::unique_ptr<SqliteStatement>> _statements;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without Commit().
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteConnection& db, bool immediate = true);
  ~SqliteTransaction();
  void Commit();

 private:
  SqliteConnection& _db;
  bool _done = false;
};

}  // namespace fourinarow::server
