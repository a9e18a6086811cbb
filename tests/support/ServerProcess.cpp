// ServerProcess: fork and exec with standard output on a pipe (for the port) and standard error in a
// log file; TempDir with mkdtemp; PostJson through cpp-httplib.
#include "ServerProcess.h"

#include "PgCluster.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fourinarow::testing {
namespace {
// Runs the server program as a child process and talks to it over HTTP. The constructor settles
// the database: the caller's path, a SQLite file in the temporary folder or a fresh PostgreSQL
// database. Start passes it to the child and learns the HTTP port from the first line of the
// child's standard output. Stop and Kill differ in the signal they send, and both end in Wait,
// which reaps the child and clears _pid and _stdout. Free functions run the admin command to its
// end and post JSON to a port.
constexpr int START_TIMEOUT_MS = 10000;
constexpr int STOP_TIMEOUT_MS = 10000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a program with its standard output captured, waits for it, and returns its exit code.
int RunAndCapture(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  // Built before fork: the child of a threaded process may only make async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent's copy of the write end has to go, or the read loop below would never see end of
  // file.
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  // The output is read to its end before the wait: a child with more output than the pipe holds
  // would otherwise block on writing while the parent blocks here.
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output += text;
  // 127 means that execv failed, and -1 that a signal ended the program.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/fourinarow-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  _path = buffer.data();
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(_path, error);
}

const char* StorageName(StorageKind kind) { return kind == StorageKind::Postgres ? "Postgres" : "Sqlite"; }

ServerProcess::ServerProcess(ServerProcessOptions options) : _options(std::move(options)) {
  _logPath = _dir.File("server.log");
  // A path from the caller wins over the storage kind, so no PostgreSQL database is made then. If
  // PostgreSQL is asked for but Shared() is null, _dbPath stays empty and Start returns false.
  if (!_options.dbPath.empty()) {
    _dbPath = _options.dbPath;
  } else if (_options.storage == StorageKind::Sqlite) {
    _dbPath = _dir.File("server.db");
  } else if (PgCluster* cluster = PgCluster::Shared()) {
    _database = std::make_unique<PgDatabase>(*cluster);
    _dbPath = _database->url();
  }
}

ServerProcess::~ServerProcess() {
  if (running()) Stop();
  // NOTE: the database is dropped after the server has stopped (PgDatabase's destructor, after this body).
}

std::string ServerProcess::BinDir() {
  const char* dir = std::getenv("FOURINAROW_BIN_DIR");
  if (dir && *dir) return dir;
#ifdef FOURINAROW_DEFAULT_BIN_DIR
  return FOURINAROW_DEFAULT_BIN_DIR;
#else
  // Relative to the working directory of the test process.
  return "build/bin";
#endif
}

bool ServerProcess::Start() {
  if (running() || _dbPath.empty()) return false;
  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of programs that other threads start meanwhile. The copy that
  // dup2 makes on standard output does not carry the flag, so it survives execv.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  // The realtime rooms and the chat service on free ports too, so that servers of parallel tests never
  // collide.
  std::vector<std::string> argv = {BinaryPath(), "--http", "127.0.0.1:0", "--realtime", "127.0.0.1:0",
                                   "--chat", "127.0.0.1:0", "--db", _dbPath};
  // The suite's clients speak as the game (4INAROW), as a neutral client (FOURINAROW) or as a bare
  // test (T).
  bool namesTitle = std::find(_options.extraArgs.begin(), _options.extraArgs.end(), "--title-id") !=
                    _options.extraArgs.end();
  // A test that names its own title ids replaces this default. Only a separate "--title-id"
  // argument counts; "--title-id=T" would not be found.
  if (!namesTitle) argv.insert(argv.end(), {"--title-id", "4INAROW,FOURINAROW,T"});
  argv.insert(argv.end(), _options.extraArgs.begin(), _options.extraArgs.end());
  // Built before fork: the child of a threaded process may only make async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const char* logPath = _logPath.c_str();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int log = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) dup2(log, STDERR_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  // With this copy closed, a server that exits early gives end of file, and the loop below stops
  // without waiting for the deadline.
  close(pipeFds[1]);
  _pid = pid;
  // The read end stays open until Wait, since a server that printed more to a pipe without a
  // reader would get SIGPIPE.
  _stdout = pipeFds[0];

  // The first line is "listening on 127.0.0.1:PORT".
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
  while (line.find('\n') == std::string::npos) {
    // One deadline covers the whole line: once 3000 ms have passed, poll gets at most 7000 more.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd fd{_stdout, POLLIN, 0};
    if (left <= 0 || poll(&fd, 1, left) <= 0) break;
    char c;
    if (read(_stdout, &c, 1) != 1) break;
    line.push_back(c);
  }
  const std::string prefix = "listening on 127.0.0.1:";
  // A timeout, an early exit and a different first line all end up here, and Kill also reaps the
  // child.
  if (line.rfind(prefix, 0) != 0) {
    Kill();
    return false;
  }
  _port = std::atoi(line.c_str() + prefix.size());
  return _port > 0;
}

int ServerProcess::Wait() {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_TIMEOUT_MS);
  while (true) {
    pid_t done = waitpid(_pid, &status, WNOHANG);
    if (done == _pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(_pid, SIGKILL);
      waitpid(_pid, &status, 0);
      status = -1;
      break;
    }
    usleep(5000);
  }
  Reap(status);
  return _lastExitStatus;
}

bool ServerProcess::Reap(int status) {
  _pid = -1;
  if (_stdout >= 0) close(_stdout);
  _stdout = -1;
  _lastExitStatus = (status == -1 || !WIFEXITED(status)) ? -1 : WEXITSTATUS(status);
  return true;
}

int ServerProcess::Stop() {
  if (!running()) return -1;
  // SIGTERM can be handled, so the server may shut down in its own way and the caller gets its
  // exit code; Kill gives it no such chance.
  kill(_pid, SIGTERM);
  return Wait();
}

bool ServerProcess::Signal(int signal) const { return running() && kill(_pid, signal) == 0; }

bool ServerProcess::WaitForExit(int timeoutMs) {
  if (!running()) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    int status = 0;
    if (waitpid(_pid, &status, WNOHANG) == _pid) return Reap(status);
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(5000);
  }
}

void ServerProcess::Kill() {
  if (!running()) return;
  kill(_pid, SIGKILL);
  Wait();
}

// The log is opened for appending, so after a restart it holds the text of the earlier runs too.
std::string ServerProcess::LogText() const { return ReadFile(_logPath); }

int RunServerAdmin(const std::string& dbPath, const std::vector<std::string>& args, std::string* output) {
  // Needs no running server, as the command gets the database itself. Only standard output is
  // captured; errors go to the test's own standard error.
  std::vector<std::string> argv = {ServerProcess::BinaryPath(), "admin", "--db", dbPath};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunAndCapture(argv, output);
}

bool IsLogTime(const std::string& text) {
  static constexpr std::string_view SHAPE = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != SHAPE.size()) return false;
  for (size_t i = 0; i < SHAPE.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (SHAPE[i] == 'd' ? !digit : text[i] != SHAPE[i]) return false;
  }
  return true;
}

std::string LogLineText(const std::string& line) {
  constexpr size_t TIME = 24;
  if (line.size() > TIME && line[TIME] == ' ' && IsLogTime(line.substr(0, TIME))) return line.substr(TIME + 1);
  return line;
}

int JsonReply::ErrorCode() const {
  // A body that is not an object, including one that failed to parse, gives 0, and so does an
  // error object without a code.
  if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) return 0;
  return body["error"].value("code", 0);
}

JsonReply PostRaw(int port, const std::string& path, const std::string& body, const std::string& ticket) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  httplib::Headers headers;
  if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
  JsonReply reply;
  auto result = client.Post(path, headers, body, "application/json");
  // Without an HTTP answer, such as a refused connection or a timeout, the reply goes back as it
  // was constructed.
  if (!result) return reply;
  reply.status = result->status;
  reply.text = result->body;
  // The false turns off exceptions: text that is not JSON gives a discarded value, and reply.text
  // still holds what the server sent.
  reply.body = nlohmann::json::parse(result->body, nullptr, false);
  return reply;
}

JsonReply PostJson(int port, const std::string& path, const nlohmann::json& body, const std::string& ticket) {
  return PostRaw(port, path, body.dump(), ticket);
}

int ServerProcess::RunCommand(const std::vector<std::string>& args, std::string* output) {
  std::string command = BinaryPath();
  // Single quotes keep spaces and $ from the shell, so an argument must not contain a single quote
  // itself.
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output->append(buffer, n);
  // This is the status of the shell, which passes on the program's exit code and reports 127 when
  // it cannot find the program.
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fourinarow::testing
