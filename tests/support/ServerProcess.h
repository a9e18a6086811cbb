// Test helpers for integration tests that need a real fourinarow-server: a temporary folder, the
// server started as a child process on a free loopback port with its own database file, and small
// JSON-over-HTTP calls to it. The database is an SQLite file, or a fresh database on the run's
// throwaway PostgreSQL cluster (PgCluster.h) for StorageKind::Postgres.
//
//   TempDir dir;
//   ServerProcess server({.dbPath = dir.File("server.db")});
//   ASSERT_TRUE(server.Start());
//   JsonReply reply = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "4INAROW"}, {"customId", "d1"}});
//   server.Stop();   // SIGTERM; Kill() for SIGKILL; Start() again reuses the same database
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fourinarow::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return _path; }
  std::string File(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

class PgDatabase;

// The two storage implementations the server can run on.
enum class StorageKind { Sqlite, Postgres };
const char* StorageName(StorageKind kind);  // "Sqlite", "Postgres"

struct ServerProcessOptions {
  // Empty: server.db in a temporary folder owned by the ServerProcess, or for Postgres a fresh
  // database (none when PostgreSQL is unavailable: then Start() fails; see PgCluster::Shared()).
  std::string dbPath;
  // e.g. {"--ticket-ttl", "2"}. Without a "--title-id" of its own the server serves the titles
  // 4INAROW (the game's), FOURINAROW and T.
  std::vector<std::string> extraArgs;
  StorageKind storage = StorageKind::Sqlite;
};

class ServerProcess {
 public:
  explicit ServerProcess(ServerProcessOptions options = {});
  ~ServerProcess();  // stops a running server
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The folder of the project's programs: $FOURINAROW_BIN_DIR, else the build tree's bin folder.
  static std::string BinDir();
  static std::string BinaryPath() { return BinDir() + "/fourinarow-server"; }
  // Runs the server program once with `args` (e.g. {"--help"}) and waits for it: its exit status,
  // with its standard output appended to `output` (standard error is dropped).
  static int RunCommand(const std::vector<std::string>& args, std::string* output);

  // Starts the server on 127.0.0.1 and a free port and waits (up to 10 s) for it to listen.
  bool Start();
  // SIGTERM and wait; returns the exit status (or -1 when it did not exit normally).
  int Stop();
  // SIGKILL and wait.
  void Kill();
  // Sends a signal and does not wait (e.g. SIGTERM to watch a drain).
  bool Signal(int signal) const;
  // Polls up to timeoutMs for the server to exit by itself; true when it did (lastExitStatus() tells
  // how), false while it still runs.
  bool WaitForExit(int timeoutMs);
  bool running() const { return _pid > 0; }
  // How the last run ended: its exit status, or -1 when it was killed or did not exit normally (also
  // before the first run ended).
  int lastExitStatus() const { return _lastExitStatus; }

  int port() const { return _port; }
  pid_t pid() const { return _pid; }
  // The file path or database URL the server runs on (what `--db` and RunServerAdmin take).
  const std::string& dbPath() const { return _dbPath; }
  // The PostgreSQL database this object made, or null.
  PgDatabase* database() const { return _database.get(); }
  // Everything the server wrote to standard error since it was constructed (all runs).
  std::string LogText() const;

 private:
  int Wait();
  bool Reap(int status);

  ServerProcessOptions _options;
  TempDir _dir;
  std::unique_ptr<PgDatabase> _database;
  std::string _dbPath;
  std::string _logPath;
  pid_t _pid = -1;
  int _stdout = -1;
  int _port = 0;
  int _lastExitStatus = -1;
};

// The text of a server log line after its leading time stamp ("2027-01-04T15:04:05.123Z "), or the
// whole line when it has none.
std::string LogLineText(const std::string& line);
// Whether `text` is a UTC time stamp as the server writes them, e.g. 2027-01-04T15:04:05.123Z.
bool IsLogTime(const std::string& text);

// Runs `fourinarow-server admin --db DB_PATH ARGS...`; returns its exit code and appends its standard
// output to *output when given.
int RunServerAdmin(const std::string& dbPath, const std::vector<std::string>& args, std::string* output = nullptr);

struct JsonReply {
  int status = 0;  // 0 when the request did not get an answer
  nlohmann::json body;  // discarded when the answer was not JSON
  std::string text;  // the raw answer

  int ErrorCode() const;  // body.error.code, or 0
};

// POSTs a body to http://127.0.0.1:PORT/PATH, with "Authorization: Bearer TICKET" when a ticket is given.
JsonReply PostJson(int port, const std::string& path, const nlohmann::json& body, const std::string& ticket = {});
JsonReply PostRaw(int port, const std::string& path, const std::string& body, const std::string& ticket = {});

}  // namespace fourinarow::testing
