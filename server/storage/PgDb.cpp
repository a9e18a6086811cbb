// PgDb: connecting (with a connect time-out and the program's name), prepared statements, result
// reading, password masking.
#include "server/storage/PgDb.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <vector>

namespace fourinarow::server {
namespace {
constexpr const char* CONNECT_TIMEOUT_SECONDS = "10";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}
}  // namespace

PgResult::~PgResult() {
  if (_result) PQclear(_result);
}

int PgResult::Rows() const { return PQntuples(_result); }

int64_t PgResult::Affected() const {
  const char* text = PQcmdTuples(_result);
  return text && *text ? std::stoll(text) : 0;
}

int64_t PgResult::Int(int row, int column) const {
  if (PQgetisnull(_result, row, column)) return 0;
  return std::stoll(PQgetvalue(_result, row, column));
}

bool PgResult::Bool(int row, int column) const {
  const char* text = PQgetvalue(_result, row, column);
  return text && text[0] == 't';
}

std::string PgResult::Text(int row, int column) const {
  return std::string(PQgetvalue(_result, row, column), static_cast<size_t>(PQgetlength(_result, row, column)));
}

std::string PgResult::Bytes(int row, int column) const {
  // Text output of BYTEA is "\x" and two hexadecimal digits per byte (bytea_output = hex, the default).
  std::string_view hex(PQgetvalue(_result, row, column), static_cast<size_t>(PQgetlength(_result, row, column)));
  if (hex.size() >= 2 && hex[0] == '\\' && hex[1] == 'x') hex.remove_prefix(2);
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
  }
  return bytes;
}

std::unique_ptr<PgConnection> PgConnection::Connect(const std::string& url) {
  // Entries before the expanded dbname are defaults the URL may override. Every statement is
  // prepared once and its plan kept (plan_cache_mode): re-planning the leaderboard window for its
  // values took longer than running it, and the plans do not depend on the values.
  const char* keywords[] = {"connect_timeout", "application_name", "options", "dbname", nullptr};
  const char* values[] = {CONNECT_TIMEOUT_SECONDS, "fourinarow-server", "-c plan_cache_mode=force_generic_plan",
                          url.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
  if (!connection) throw PgError("", "postgresql: out of memory", true);
  if (PQstatus(connection) != CONNECTION_OK) {
    std::string message = PQerrorMessage(connection);
    PQfinish(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    throw PgError("08001", "postgresql: cannot connect to " + MaskDatabaseUrl(url) + ": " + message, true);
  }
  // Notices (e.g. "relation already exists, skipping") are not the server's log.
  PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<PgConnection>(new PgConnection(connection));
}

PgConnection::~PgConnection() { PQfinish(_connection); }

bool PgConnection::Healthy() const { return PQstatus(_connection) == CONNECTION_OK; }

bool PgConnection::StillOpen() {
  if (!Healthy()) return false;
  pollfd fd{PQsocket(_connection), POLLIN, 0};
  if (fd.fd < 0) return false;
  if (poll(&fd, 1, 0) <= 0) return true;  // nothing arrived while idle
  // Something arrived: a notice or a changed setting is read and the connection stays; the error of
  // a server that ended the connection comes with the end of the stream.
  if ((fd.revents & (POLLHUP | POLLERR)) != 0 || PQconsumeInput(_connection) == 0) return false;
  fd.revents = 0;
  if (poll(&fd, 1, 0) > 0) {
    char probe;
    if (recv(fd.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;  // end of stream
  }
  return Healthy();
}

void PgConnection::Throw(PGresult* result) const {
  std::string state;
  std::string message;
  if (result) {
    const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (code) state = code;
    message = PQresultErrorMessage(result);
    PQclear(result);
  }
  if (message.empty()) message = PQerrorMessage(_connection);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  throw PgError(state, "postgresql: " + message, !Healthy());
}

PgResult PgConnection::Check(PGresult* result) const {
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Throw(result);
  return PgResult(result);
}

PgResult PgConnection::Exec(const char* sql) { return Check(PQexec(_connection, sql)); }

PgResult PgConnection::Query(const char* sql, std::initializer_list<PgParam> params) {
  auto it = _prepared.find(sql);
  if (it == _prepared.end()) {
    std::string name = "s" + std::to_string(_prepared.size());
    Check(PQprepare(_connection, name.c_str(), sql, 0, nullptr));
    it = _prepared.emplace(sql, std::move(name)).first;
  }
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const PgParam& param : params) {
    values.push_back(param.text.c_str());
    lengths.push_back(static_cast<int>(param.text.size()));
    formats.push_back(param.binary ? 1 : 0);
  }
  return Check(PQexecPrepared(_connection, it->second.c_str(), static_cast<int>(values.size()), values.data(),
                              lengths.data(), formats.data(), /*resultFormat=*/0));
}

std::string MaskDatabaseUrl(const std::string& url) {
  std::string masked = url;
  size_t scheme = masked.find("://");
  if (scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t end = masked.find_first_of("/?", start);
    if (end == std::string::npos) end = masked.size();
    size_t at = masked.rfind('@', end);
    if (at != std::string::npos && at >= start) {
      size_t colon = masked.find(':', start);
      if (colon != std::string::npos && colon < at) masked.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // password=... as a URL query parameter or in a key=value string.
  for (size_t at = masked.find("password="); at != std::string::npos; at = masked.find("password=", at + 1)) {
    size_t value = at + 9;
    size_t end = masked.find_first_of("& ", value);
    if (end == std::string::npos) end = masked.size();
    masked.replace(value, end - value, "***");
  }
  return masked;
}

bool IsPostgresUrl(std::string_view location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

}  // namespace fourinarow::server
