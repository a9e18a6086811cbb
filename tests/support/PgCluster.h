// Throwaway PostgreSQL for tests and benchmarks: a cluster in a temporary folder on a free loopback
// port (initdb and pg_ctl as the user postgres when running as root, with fsync off), and a fresh
// database per test. Under CTest one cluster serves the whole run: the fixture tests
// postgres_cluster_start / postgres_cluster_stop start and stop it and every test finds it through
// the file that $FOURINAROW_PG_CLUSTER names. A program run by hand starts a cluster of its own.
// Either way a watchdog process removes the cluster when its owner ends, also when it is killed.
//
//   PgCluster* cluster = PgCluster::Shared();           // null: no PostgreSQL server installed
//   if (!cluster) GTEST_SKIP() << PgCluster::UnavailableReason();
//   PgDatabase db(*cluster);                             // dropped again on destruction
//   auto storage = PostgresStorage::Open({.url = db.url()});
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace fourinarow::testing {

class PgCluster {
 public:
  // The folder of initdb, pg_ctl and postgres ($FOURINAROW_PG_BIN, else the newest
  // /usr/lib/postgresql/N/bin, else the folder of initdb on $PATH); empty when none is installed.
  static std::string ServerBinDir();
  // Why Shared() is null, for a skip message.
  static std::string UnavailableReason();

  // The cluster of this run (see above), started on first use; null when PostgreSQL is not installed
  // or the cluster does not start (UnavailableReason() tells which).
  static PgCluster* Shared();

  // Starts a new cluster. Its watchdog removes it when `ownerPid` ends (0: when this process ends).
  static std::unique_ptr<PgCluster> Start(pid_t ownerPid, std::string* error);
  // Attaches to a cluster that another process started (its Describe() text).
  static std::unique_ptr<PgCluster> Attach(const std::string& description);
  ~PgCluster();  // stops a cluster this object started
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // Leaves the cluster running when this object and its process end: its watchdog then removes it
  // when the `ownerPid` given to Start() ends (or Stop() of an attached copy ran).
  void Detach();
  // Stops the cluster now and removes its folder.
  void Stop();
  // "port=P\nroot=DIR\n": what Attach() reads.
  std::string Describe() const;

  int port() const { return _port; }
  // postgresql://postgres@127.0.0.1:PORT/DATABASE
  std::string Url(const std::string& database) const;

 private:
  PgCluster() = default;

  int _port = 0;
  std::string _root;
  pid_t _watchdog = -1;
  int _watchdogPipe = -1;  // closing it tells the watchdog to stop the cluster
  bool _owned = false;
};

// A fresh, empty database on the cluster, dropped (with any connection still on it) on destruction.
class PgDatabase {
 public:
  explicit PgDatabase(const PgCluster& cluster);
  ~PgDatabase();
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  const std::string& name() const { return _name; }
  const std::string& url() const { return _url; }
  // Runs SQL on this database (test set-up: old schemas, a version from the future); false and the
  // server's message in `error` on failure.
  bool Exec(const std::string& sql, std::string* error = nullptr) const;
  // Closes every other connection to this database (as an operator's restart would) and waits
  // until they are closed.
  bool TerminateConnections() const;
  // Drops the database now (with its connections), as a database that went away.
  bool Drop();

 private:
  const PgCluster& _cluster;
  std::string _name;
  std::string _url;
  bool _dropped = false;
};

}  // namespace fourinarow::testing
