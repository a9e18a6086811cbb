// RedisServer: redis-server as a child process on a free loopback port.
#include "RedisServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace fourinarow::testing {
namespace {

// Finds a redis-server program, runs it as a child process in a temporary folder and counts it as
// up only once it answers a PING over TCP. Start makes the folder and tries ports, Launch forks
// and waits for the answer, and Restart goes through Kill and Launch again, so the port and folder
// stay the same after Start has returned. _pid is above zero only while there is a child still to
// be reaped. A failed Start leaves its cause in g_reason for UnavailableReason.
std::string g_reason = "redis-server is not installed (apt-get install redis-server)";

// Port 0 in the zeroed address lets the kernel choose, and getsockname reads the choice back; 0 is
// returned when either call fails. The socket is closed before redis-server binds the port, so
// another process can take it in between, which is why Start tries several.
int FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Whether something answers a PING on the port (+PONG, or -NOAUTH from a Redis with a password).
bool Answers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    const char ping[] = "PING\r\n";
    char answer[16] = {};
    ok = write(fd, ping, sizeof(ping) - 1) == sizeof(ping) - 1 && read(fd, answer, sizeof(answer)) > 0 &&
         (answer[0] == '+' || answer[0] == '-');
  }
  close(fd);
  return ok;
}

}  // namespace

std::string RedisServer::BinaryPath() {
  // A set variable wins without a check that the file can run. A wrong path shows only in Launch,
  // where execl fails and the child exits with 127.
  if (const char* path = std::getenv("FOURINAROW_REDIS_SERVER"); path && *path) return path;
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    size_t start = 0;
    // With "/a:/b" (size 5) the first round tries /a and sets start to 3; the second finds no
    // colon, takes end as 5, tries /b and sets start to 6, which ends the loop.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string candidate = list.substr(start, end - start) + "/redis-server";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  if (access("/usr/bin/redis-server", X_OK) == 0) return "/usr/bin/redis-server";
  return {};
}

std::string RedisServer::UnavailableReason() { return g_reason; }

std::unique_ptr<RedisServer> RedisServer::Start(RedisServerOptions options) {
  if (BinaryPath().empty()) {
    g_reason = "redis-server is not installed (apt-get install redis-server)";
    return nullptr;
  }
  std::unique_ptr<RedisServer> server(new RedisServer());
  server->_options = std::move(options);
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fourinarow-redis-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    g_reason = "cannot make a folder for redis-server";
    return nullptr;
  }
  server->_dir = buffer.data();
  for (int attempt = 0; attempt < 5; ++attempt) {
    server->_port = FreeTcpPort();
    if (server->Launch()) return server;
  }
  g_reason = "redis-server did not start (see " + server->_dir + "/log)";
  return nullptr;
}

bool RedisServer::Launch() {
  std::string binary = BinaryPath();
  std::string port = std::to_string(_port);
  std::string log = _dir + "/log";
  // Built before fork: the child of a threaded process may only make async-signal-safe calls.
  std::vector<std::string> argv = {binary, "--port", port, "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
                                   "--dir", _dir};
  if (!_options.password.empty()) argv.insert(argv.end(), {"--requirepass", _options.password});
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The server goes with the test process, also when that one is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    std::FILE* out = std::freopen(log.c_str(), "a", stdout);
    (void)out;
    dup2(STDOUT_FILENO, STDERR_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return false;
  _pid = pid;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Answers(_port)) return true;
    int status = 0;
    if (waitpid(_pid, &status, WNOHANG) == _pid) {
      _pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Kill();
  return false;
}

RedisServer::~RedisServer() {
  // The server has to be gone before its folder is removed, as it keeps its log there.
  Kill();
  std::error_code ignored;
  if (!_dir.empty()) std::filesystem::remove_all(_dir, ignored);
}

void RedisServer::Kill() {
  if (_pid <= 0) return;
  kill(_pid, SIGKILL);
  int status = 0;
  // Waiting until the process is gone means its listening socket is closed before Restart binds
  // the same port.
  waitpid(_pid, &status, 0);
  _pid = -1;
}

bool RedisServer::Restart() {
  Kill();
  return Launch();
}

std::string RedisServer::Cli(const std::string& command) const {
  std::string line = "redis-cli -p " + std::to_string(_port) +
                     (_options.password.empty() ? std::string() : " --no-auth-warning -a '" + _options.password + "'") + " " +
                     command + " 2>/dev/null";
  std::string output;
  if (std::FILE* pipe = popen(line.c_str(), "r")) {
    std::array<char, 512> chunk{};
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
    pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

}  // namespace fourinarow::testing
