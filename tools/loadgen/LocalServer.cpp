// Starting and stopping the load generator's own server; /proc readings.
#include "LocalServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fourinarow::loadgen {

namespace {
constexpr const char* LISTENING = "listening on 127.0.0.1:";
}

LocalServer::~LocalServer() {
  Stop();
  if (!_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(_dir, ignored);
  }
}

bool LocalServer::Start(const std::string& binary, const std::vector<std::string>& extraArgs) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fourinarow-loadgen-XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  _dir = pattern;
  std::vector<std::string> args = {binary, "--http", "127.0.0.1:0", "--realtime", "127.0.0.1:0", "--chat",
                                   "127.0.0.1:0", "--db", _dir + "/server.db", "--log-level", "warning"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  const std::string logPath = _dir + "/server.log";
  _pid = fork();
  if (_pid == 0) {
    dup2(out[1], 1);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) dup2(log, 2);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (_pid < 0) {
    close(out[0]);
    return false;
  }
  // The first line is "listening on 127.0.0.1:PORT".
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{out[0], POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  size_t at = line.find(LISTENING);
  if (at == std::string::npos) {
    Stop();
    return false;
  }
  _port = std::atoi(line.c_str() + at + std::char_traits<char>::length(LISTENING));
  return _port > 0;
}

int LocalServer::Stop() {
  if (_pid <= 0) return -1;
  kill(_pid, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t done = 0;
  while ((done = waitpid(_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done == 0) {
    kill(_pid, SIGKILL);
    waitpid(_pid, &status, 0);
  }
  _pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string LocalServer::LogTail(size_t bytes) const {
  std::ifstream in(_dir + "/server.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

std::string DefaultServerBinary() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / "fourinarow-server").string();
}

long ReadRssKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double ReadCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(paren + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // fields 3 to 13
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace fourinarow::loadgen
