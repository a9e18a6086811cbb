// A thin RAII layer over libpq: a connection with a cache of prepared statements, results read by
// row and column, and values always sent as bound parameters (no value is ever pasted into SQL text).
// Errors throw PgError; PostgresStorage turns them into Status values at its interface.
//
//   PgResult rows = db.Query("SELECT value FROM title_data WHERE key = $1", {key});
//   for (int row = 0; row < rows.Rows(); ++row) values.push_back(rows.Text(row, 0));
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct pg_conn;
struct pg_result;

namespace fourinarow::server {

class PgError : public std::runtime_error {
 public:
  // `sqlState` is the five-character SQLSTATE ("" when the server sent none); `connectionLost` when
  // the connection is gone (the server closed it, the network failed), so that the caller drops it.
  PgError(std::string sqlState, const std::string& message, bool connectionLost)
      : std::runtime_error(message), _sqlState(std::move(sqlState)), _connectionLost(connectionLost) {}
  const std::string& sqlState() const { return _sqlState; }
  bool connectionLost() const { return _connectionLost; }
  // A serialisation failure or a deadlock: the transaction may simply run again.
  bool Retryable() const { return _sqlState == "40001" || _sqlState == "40P01"; }

 private:
  std::string _sqlState;
  bool _connectionLost;
};

// One bound value: text, or bytes (sent in binary, for BYTEA columns: any byte, NUL included).
struct PgParam {
  PgParam(int64_t value) : text(std::to_string(value)) {}
  PgParam(int value) : text(std::to_string(value)) {}
  PgParam(bool value) : text(value ? "true" : "false") {}
  PgParam(std::string_view value) : text(value) {}
  PgParam(const std::string& value) : text(value) {}
  PgParam(const char* value) : text(value) {}
  static PgParam Bytes(std::string_view value) {
    PgParam param(value);
    param.binary = true;
    return param;
  }
  std::string text;
  bool binary = false;
};

class PgResult {
 public:
  explicit PgResult(pg_result* result) : _result(result) {}
  ~PgResult();
  PgResult(PgResult&& other) noexcept : _result(other._result) { other._result = nullptr; }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  PgResult& operator=(PgResult&&) = delete;

  int Rows() const;
  // The rows an INSERT, UPDATE or DELETE touched.
  int64_t Affected() const;
  int64_t Int(int row, int column) const;
  bool Bool(int row, int column) const;
  std::string Text(int row, int column) const;
  // A BYTEA column (sent back as hexadecimal text).
  std::string Bytes(int row, int column) const;

 private:
  pg_result* _result;
};

class PgConnection {
 public:
  // Connects with a postgresql:// URL (or a key=value connection string).
  static std::unique_ptr<PgConnection> Connect(const std::string& url);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // For fixed statements without values (schema, transactions); may hold several statements.
  PgResult Exec(const char* sql);
  // A statement with bound values, prepared on this connection the first time it runs.
  // NOTE: `sql` must be a string literal: the cache is keyed by its address.
  PgResult Query(const char* sql, std::initializer_list<PgParam> params = {});
  // False once the connection is gone.
  bool Healthy() const;
  // For a connection that sat idle: false when the server has closed it meanwhile (it then sends an
  // error and closes the socket, which only the next statement would otherwise find). Costs no round
  // trip.
  bool StillOpen();

 private:
  explicit PgConnection(pg_conn* connection) : _connection(connection) {}
  [[noreturn]] void Throw(pg_result* result) const;
  PgResult Check(pg_result* result) const;

  pg_conn* _connection;
  std::unordered_map<const char*, std::string> _prepared;  // text address -> statement name
};

// Hides the password of a connection URL or string (user:secret@ becomes user:***@, password=secret
// becomes password=***), for logs and messages. A file path comes back unchanged.
std::string MaskDatabaseUrl(const std::string& url);
// True for postgresql:// and postgres:// URLs.
bool IsPostgresUrl(std::string_view location);

}  // namespace fourinarow::server
