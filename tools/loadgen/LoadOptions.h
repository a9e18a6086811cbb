// The settings of one fourinarow-loadgen run, as its command line gives them (main.cpp parses them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fourinarow::loadgen {

enum class MoveChoice { Random, Computer };

struct LoadOptions {
  std::string server;          // http://127.0.0.1:PORT; empty with startServer
  bool startServer = false;    // a fourinarow-server of our own on free loopback ports, temp database
  std::string serverBinary;    // empty: fourinarow-server beside this program
  std::vector<std::string> serverArgs;  // more arguments for the started server
  int serverPid = 0;           // an external server's process, for its CPU and RSS
  int clients = 2;
  int matchesPerClient = 1;    // 0: matches until durationSeconds
  double durationSeconds = 120;  // every run ends by then
  int threads = 1;             // worker threads, each owning its bots and their ENet hosts
  int loginThreads = 8;
  double loginRate = 0;        // logins a second over all login threads; 0: as fast as they go
  uint64_t seed = 1;
  double holdSeconds = 0;      // > 0: hold every client in a match for this long at `rate`
  double rate = 1;             // hold: chips dropped per second in each match
  int thinkMs = 20;            // without a hold: the pause before each move
  MoveChoice moves = MoveChoice::Computer;
  int peersPerHost = 0;        // 0: one ENet host per client while file descriptors allow
  std::string titleId = "4INAROW";  // the login's title (the server's default --title-id)
  std::string appVersion = "1";  // the partition; several processes use several to keep their matches apart
  bool echo = false;           // hold: a raw ENet echo beside the relay, the same packet size and rate
  bool loginFirst = false;     // every login before the first connection (a login burst)
  bool quiet = false;          // no progress lines on standard error
};

}  // namespace fourinarow::loadgen
