// A bare ENet echo server on a loopback port, in a child process of its own (as the realtime service
// is): every packet goes straight back to its sender, reliable, on the same channel. The reference
// the relay's latency is measured against, with the realtime service's ENet settings (CRC32
// checksums, an MTU of 520) and its way of waiting (epoll on the socket).
#pragma once

#include <sys/types.h>

namespace fourinarow::loadgen {

class EchoServer {
 public:
  EchoServer() = default;
  ~EchoServer() { Stop(); }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  // Forks the child, which binds 127.0.0.1 on a free port; false when that fails.
  bool Start();
  void Stop();
  int port() const { return _port; }

 private:
  pid_t _pid = -1;
  int _port = 0;
};

}  // namespace fourinarow::loadgen
