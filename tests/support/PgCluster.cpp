// PgCluster: initdb and pg_ctl as child processes, a watchdog process per cluster, databases made
// and dropped through libpq on the cluster's maintenance database.
#include "PgCluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace fourinarow::testing {
namespace {
constexpr int START_ATTEMPTS = 4;

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool RunningAsRoot() { return geteuid() == 0; }

// argv for a PostgreSQL program: through runuser as postgres when running as root (initdb refuses root).
std::vector<std::string> AsPostgres(std::vector<std::string> argv) {
  if (!RunningAsRoot()) return argv;
  std::vector<std::string> wrapped = {"runuser", "-u", "postgres", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

std::vector<char*> Pointers(std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs a program to its end with standard input from /dev/null and its output appended to `logPath`;
// true when it exits with 0.
bool Run(std::vector<std::string> argv, const std::string& logPath) {
  std::vector<char*> args = Pointers(argv);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A loopback port that was free a moment ago.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::mutex gReasonMutex;
std::string gReason;

void SetReason(const std::string& reason) {
  std::lock_guard<std::mutex> lock(gReasonMutex);
  gReason = reason;
}

// Runs SQL on a database of the cluster; false and the message in `error` on failure.
bool ExecOn(const std::string& url, const std::string& sql, std::string* error) {
  PGconn* connection = PQconnectdb(url.c_str());
  bool ok = PQstatus(connection) == CONNECTION_OK;
  if (ok) {
    PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(connection, sql.c_str());
    ExecStatusType status = PQresultStatus(result);
    ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok && error) *error = PQresultErrorMessage(result);
    PQclear(result);
  } else if (error) {
    *error = PQerrorMessage(connection);
  }
  PQfinish(connection);
  return ok;
}
}  // namespace

std::string PgCluster::ServerBinDir() {
  const char* configured = std::getenv("FOURINAROW_PG_BIN");
  if (configured && *configured) return Executable(std::string(configured) + "/initdb") ? configured : "";
  std::error_code error;
  int best = -1;
  std::string bestDir;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    std::string dir = entry.path().string() + "/bin";
    int version = std::atoi(entry.path().filename().c_str());
    if (version > best && Executable(dir + "/initdb") && Executable(dir + "/postgres")) {
      best = version;
      bestDir = dir;
    }
  }
  if (!bestDir.empty()) return bestDir;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && Executable(dir + "/initdb") && Executable(dir + "/pg_ctl")) return dir;
  }
  return "";
}

std::string PgCluster::UnavailableReason() {
  std::lock_guard<std::mutex> lock(gReasonMutex);
  if (!gReason.empty()) return gReason;
  return "no PostgreSQL server installed (no initdb in /usr/lib/postgresql/*/bin, $FOURINAROW_PG_BIN or $PATH): "
         "the PostgreSQL cases are skipped; scripts/install-deps.sh installs it";
}

PgCluster* PgCluster::Shared() {
  static std::unique_ptr<PgCluster> cluster = []() -> std::unique_ptr<PgCluster> {
    if (ServerBinDir().empty()) return nullptr;
    const char* file = std::getenv("FOURINAROW_PG_CLUSTER");
    if (file && *file) {
      std::string description = ReadFile(file);
      if (auto attached = Attach(description)) return attached;
      // The run's cluster did not start (its set-up says why); this process tries one of its own.
    }
    std::string error;
    auto started = Start(0, &error);
    if (!started) SetReason("the PostgreSQL test cluster did not start: " + error);
    return started;
  }();
  return cluster.get();
}

std::unique_ptr<PgCluster> PgCluster::Attach(const std::string& description) {
  std::unique_ptr<PgCluster> cluster(new PgCluster());
  std::stringstream lines(description);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("port=", 0) == 0) cluster->_port = std::atoi(line.c_str() + 5);
    if (line.rfind("root=", 0) == 0) cluster->_root = line.substr(5);
  }
  if (cluster->_port <= 0 || cluster->_root.empty()) return nullptr;
  return cluster;
}

std::string PgCluster::Describe() const {
  return "port=" + std::to_string(_port) + "\nroot=" + _root + "\n";
}

std::string PgCluster::Url(const std::string& database) const {
  return "postgresql://postgres@127.0.0.1:" + std::to_string(_port) + "/" + database;
}

std::unique_ptr<PgCluster> PgCluster::Start(pid_t ownerPid, std::string* error) {
  const std::string bin = ServerBinDir();
  if (bin.empty()) {
    *error = "no PostgreSQL server installed";
    return nullptr;
  }
  const passwd* postgres = RunningAsRoot() ? getpwnam("postgres") : nullptr;
  if (RunningAsRoot() && !postgres) {
    *error = "running as root, and there is no user postgres to run the cluster as";
    return nullptr;
  }
  char pattern[] = "/tmp/fourinarow-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    *error = "mkdtemp failed";
    return nullptr;
  }
  std::unique_ptr<PgCluster> cluster(new PgCluster());
  cluster->_root = pattern;
  cluster->_owned = true;
  const std::string& root = cluster->_root;
  const std::string data = root + "/data";
  const std::string log = root + "/setup.log";
  if (postgres && chown(root.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
    *error = "cannot hand " + root + " to the user postgres";
    std::filesystem::remove_all(root);
    return nullptr;
  }

  // The watchdog first, so that whatever happens from here on, the folder does not outlive its owner.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    std::filesystem::remove_all(root);
    return nullptr;
  }
  // Built before fork: the child of a threaded process may only make async-signal-safe calls.
  std::vector<std::string> stopArgv = AsPostgres({bin + "/pg_ctl", "-D", data, "-m", "immediate", "-s", "stop"});
  std::vector<char*> stopArgs = Pointers(stopArgv);
  std::vector<std::string> removeArgv = {"rm", "-rf", root};
  std::vector<char*> removeArgs = Pointers(removeArgv);
  const char* dataPath = data.c_str();
  pid_t watchdog = fork();
  if (watchdog == 0) {
    setsid();  // a Ctrl-C or a kill of the test's process group does not reach it
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(pipeFds[1]);
    // End of file: the owner ended (or stopped the cluster). 'd': the owner handed the cluster to
    // `ownerPid` (CTest), which it then outlives while that process runs and the folder is there.
    char byte = 0;
    ssize_t n;
    while ((n = read(pipeFds[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1 && byte == 'd' && ownerPid > 0) {
      timespec interval{0, 500 * 1000 * 1000};
      while (kill(ownerPid, 0) == 0 && access(dataPath, F_OK) == 0) nanosleep(&interval, nullptr);
    }
    pid_t stop = fork();
    if (stop == 0) {
      execvp(stopArgs[0], stopArgs.data());
      _exit(127);
    }
    int status;
    if (stop > 0) waitpid(stop, &status, 0);
    execvp(removeArgs[0], removeArgs.data());
    _exit(127);
  }
  close(pipeFds[0]);
  if (watchdog < 0) {
    close(pipeFds[1]);
    *error = "fork failed";
    std::filesystem::remove_all(root);
    return nullptr;
  }
  cluster->_watchdog = watchdog;
  cluster->_watchdogPipe = pipeFds[1];

  if (!Run(AsPostgres({bin + "/initdb", "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C",
                       "--no-sync"}),
           log)) {
    *error = "initdb failed: " + ReadFile(log);
    return nullptr;  // the destructor has the watchdog remove the folder
  }
  for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
    int port = FreePort();
    // fsync off: a test cluster does not outlive a crash of the machine; commits still wait for
    // the server (synchronous_commit stays on).
    std::string options = "-p " + std::to_string(port) + " -k " + root +
                          " -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off"
                          " -c max_connections=400 -c shared_buffers=32MB";
    if (Run(AsPostgres({bin + "/pg_ctl", "-D", data, "-l", root + "/server.log", "-w", "-t", "30", "-o", options,
                        "start"}),
            log)) {
      cluster->_port = port;
      return cluster;
    }
  }
  *error = "pg_ctl start failed: " + ReadFile(log) + ReadFile(root + "/server.log");
  return nullptr;
}

PgCluster::~PgCluster() {
  if (_owned) Stop();
}

void PgCluster::Stop() {
  if (_watchdogPipe >= 0) {
    // Closing the pipe lets the watchdog stop the cluster and remove the folder.
    close(_watchdogPipe);
    _watchdogPipe = -1;
    if (_watchdog > 0) {
      int status;
      waitpid(_watchdog, &status, 0);
    }
  } else if (!_root.empty()) {
    // Started by another process: stop it here; its watchdog sees the folder go and ends.
    std::string bin = ServerBinDir();
    Run(AsPostgres({bin + "/pg_ctl", "-D", _root + "/data", "-m", "immediate", "-s", "stop"}), "/dev/null");
    std::error_code error;
    std::filesystem::remove_all(_root, error);
  }
  _watchdog = -1;
  _owned = false;
}

void PgCluster::Detach() {
  if (_watchdogPipe < 0) return;
  char detach = 'd';
  if (write(_watchdogPipe, &detach, 1) != 1) return;
  close(_watchdogPipe);
  _watchdogPipe = -1;
  _owned = false;
}

PgDatabase::PgDatabase(const PgCluster& cluster) : _cluster(cluster) {
  static std::atomic<int> counter{0};
  std::random_device random;
  _name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(random() % 100000);
  _url = cluster.Url(_name);
  std::string error;
  // Two CREATE DATABASE at once may find the template busy; the next try succeeds.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (ExecOn(cluster.Url("postgres"), "CREATE DATABASE \"" + _name + "\"", &error)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("CREATE DATABASE failed: " + error);
}

PgDatabase::~PgDatabase() { Drop(); }

bool PgDatabase::Exec(const std::string& sql, std::string* error) const { return ExecOn(_url, sql, error); }

bool PgDatabase::TerminateConnections() const {
  return ExecOn(_cluster.Url("postgres"),
                "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname = '" + _name + "'",
                nullptr);
}

bool PgDatabase::Drop() {
  if (_dropped) return true;
  _dropped = ExecOn(_cluster.Url("postgres"), "DROP DATABASE IF EXISTS \"" + _name + "\" WITH (FORCE)", nullptr);
  return _dropped;
}

}  // namespace fourinarow::testing
