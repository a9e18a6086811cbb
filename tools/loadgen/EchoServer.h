// A bare ENet echo server on a loopback port, on its own thread: every packet goes straight back to
// its sender, reliable, on the same channel. The reference the relay's latency is measured against
// (the same ENet settings as the realtime service: CRC32 checksums, an MTU of 520).
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <thread>

namespace fourinarow::loadgen {

class EchoServer {
 public:
  EchoServer() = default;
  ~EchoServer() { Stop(); }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  // Binds 127.0.0.1 on a free port and starts the thread; false when ENet fails.
  bool Start();
  void Stop();
  int port() const { return _port; }

 private:
  void Run();

  ENetHost* _host = nullptr;
  int _port = 0;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

}  // namespace fourinarow::loadgen
