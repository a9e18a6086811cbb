// A TCP proxy on loopback that hands on what a client sends only after a fixed delay (the answers come
// back at once), for tests of what a server does while its writes are still on their way: a node
// whose Redis is far away, say. Each connection keeps its bytes in order.
//
//   SlowTcpProxy proxy(redis->port(), std::chrono::milliseconds(100));
//   ASSERT_TRUE(proxy.Start());
//   ... "--redis", "redis://127.0.0.1:" + std::to_string(proxy.port()) ...
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fourinarow::testing {

class SlowTcpProxy {
 public:
  SlowTcpProxy(int targetPort, std::chrono::milliseconds delay);
  ~SlowTcpProxy();  // closes every connection and joins the threads
  SlowTcpProxy(const SlowTcpProxy&) = delete;
  SlowTcpProxy& operator=(const SlowTcpProxy&) = delete;

  // Listens on a free 127.0.0.1 port; false when it cannot.
  bool Start();
  int port() const { return _port; }

 private:
  struct Connection;
  void Accept();
  void Serve(const std::shared_ptr<Connection>& connection);

  int _targetPort;
  std::chrono::milliseconds _delay;
  int _listen = -1;
  int _port = 0;
  std::atomic<bool> _stop{false};
  std::thread _acceptor;
  std::mutex _mutex;
  std::vector<std::shared_ptr<Connection>> _connections;
  std::vector<std::thread> _threads;
};

}  // namespace fourinarow::testing
