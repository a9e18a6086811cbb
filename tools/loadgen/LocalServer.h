// A fourinarow-server of the load generator's own (--start-server): started as a child process on
// free loopback ports (HTTP and realtime) with a database in a temporary folder, stopped with SIGTERM
// at the end, the folder removed. Also the readings of a server process from /proc.
//
//   LocalServer server;
//   if (!server.Start(binary, {"--max-ccu", "20000"})) ... server.LogTail();
//   std::string url = server.Url();   ...   server.Stop();
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fourinarow::loadgen {

class LocalServer {
 public:
  LocalServer() = default;
  ~LocalServer();  // stops a running server and removes the folder
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Starts `binary` and waits (up to 10 s) for its "listening on" line.
  bool Start(const std::string& binary, const std::vector<std::string>& extraArgs);
  // SIGTERM, then SIGKILL after 10 s; the exit status, or -1.
  int Stop();
  pid_t pid() const { return _pid; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
  // The last lines the server wrote to standard error.
  std::string LogTail(size_t bytes = 2000) const;

 private:
  std::string _dir;
  pid_t _pid = -1;
  int _port = 0;
};

// fourinarow-server beside this program (/proc/self/exe).
std::string DefaultServerBinary();
// VmRSS of a process in KiB; -1 when unreadable.
long ReadRssKib(pid_t pid);
// User plus system CPU seconds of a process; -1 when unreadable.
double ReadCpuSeconds(pid_t pid);

}  // namespace fourinarow::loadgen
