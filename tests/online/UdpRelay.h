// UdpRelay: a datagram relay on loopback between the games and the realtime rooms, for tests of a
// network drop. Each sender address (one game's connection) gets its own socket towards the server,
// so the server sees one peer per connection; a connection can be cut off (its datagrams dropped
// both ways) while new connections, such as the game's reconnect, pass.
//
//   UdpRelay relay;
//   ASSERT_TRUE(relay.Start());
//   relay.SetTarget(serverRealtimePort);
//   server flag: --realtime-public 127.0.0.1:<relay.port()>
//   (Start(2) when the second game's login answer names the second host)
//   relay.CutOff(1);                  // the second connection seen goes silent
//   relay.WaitForConnections(3, 40);  // until the game connects again
//   relay.SetLoss(0.2);               // every datagram, either way, is lost with probability 0.2
//   relay.SetUpstreamFilter(f);       // and those towards the server that f picks
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace fourinarow::testing {

class UdpRelay {
 public:
  UdpRelay() = default;
  ~UdpRelay();
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  // Listens on 127.0.0.1 and `count` consecutive free ports, all forwarding to 127.0.0.1:target once
  // it is set (the login answer names the public port plus the index of the least busy of the rooms'
  // hosts; any host serves any room).
  bool Start(int count = 1);
  void SetTarget(int port) { _targetPort = port; }
  int port() const { return _port; }

  // Drops every datagram of the connection that was the `index`-th (from 0) to send one, both ways.
  void CutOff(int index);
  // Drops each datagram of every connection, either way, with this probability (a fixed seed: the
  // same run loses the same datagrams).
  void SetLoss(double fraction, uint32_t seed = 1);
  // Also drops every datagram from a client towards the server for which `drop` answers true (none
  // when it is empty). It runs on the relay's thread.
  void SetUpstreamFilter(std::function<bool(const uint8_t* data, size_t size)> drop);
  // How many connections have sent a datagram so far.
  int Connections() const;
  // Waits up to `seconds` of real time for the count to reach `count`.
  bool WaitForConnections(int count, double seconds);
  // Datagrams dropped so far.
  int Dropped() const { return _dropped; }

 private:
  struct Link {
    size_t listen = 0;
    sockaddr_in client{};
    int upstream = -1;
    bool cut = false;
  };
  void Run();
  bool Lose();  // under _mutex

  std::vector<int> _listens;
  int _port = 0;
  std::atomic<int> _targetPort{0};
  int _wake[2] = {-1, -1};
  std::thread _thread;
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<Link> _links;
  std::atomic<int> _dropped{0};
  double _loss = 0;  // under _mutex, as _random and _upstreamFilter
  std::function<bool(const uint8_t*, size_t)> _upstreamFilter;
  std::mt19937 _random;
  std::atomic<bool> _stop{false};
};

}  // namespace fourinarow::testing
