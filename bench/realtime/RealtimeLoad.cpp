// A load generator for the realtime room service: starts the real fourinarow-server, connects N
// clients over loopback (raw ENet hosts of 256 peers each, the way the server's hosts are sized),
// pairs them in rooms, and measures the server's memory per client, the round trip of room events in
// bursts, and the server's CPU while the clients idle. Figures go to docs/PERFORMANCE.md.
//
//   FOURINAROW_BIN_DIR=build/bin build/bin/realtime_load --clients 10000 --rounds 5 --idle-seconds 5
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "protocol/RealtimeCodes.h"
#include "realtime.pb.h"
#include "support/ServerProcess.h"

using namespace fourinarow;
using namespace fourinarow::testing;
namespace pb = fourinarow::protocol;

namespace {
// Also the step of the connect loop in main. It is even, so a creator and the joiner after it
// always fall into the same batch.
constexpr int PEERS_PER_HOST = 256;

int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Gives -1 if the status file can't be read or has no VmRSS line.
long ReadRssKb(pid_t pid) {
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
  // The second field is the program name in parentheses, which may itself contain blanks or
  // parentheses. Counting therefore starts behind the last closing one, where the third field
  // begins.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // fields 3..13
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  // User and system time are fields 14 and 15, in clock ticks. At 100 ticks a second, 150 and 50
  // make 2.0 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One simulated client; even indices create a room and odd ones join it. The ENet peer points to
// this object, so the vector of connections must keep its size once connecting has begun.
struct Connection {
  ENetPeer* peer = nullptr;
  int index = 0;
  bool connected = false;
  bool ready = false;
  bool inRoom = false;
  // Set on creators only, when they raise their event. There is room for one event in flight per
  // creator, which holds because main waits for all answers before the next round.
  int64_t sentAtUs = 0;
  int64_t answers = 0;
};

// Single-threaded: main sends requests and pumps Service, which passes each envelope to
// OnEnvelope, which sets the flags, sends the answers and collects the round trips.
struct Load {
  std::vector<ENetHost*> hosts;
  std::vector<Connection> connections;
  std::vector<int64_t> roundTripsUs;
  int events = 0;
  int failures = 0;

  void Send(Connection& c, const pb::Envelope& envelope) {
    std::string bytes = envelope.SerializeAsString();
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // A refused packet is still owned by the caller; an accepted one is freed by ENet.
    if (enet_peer_send(c.peer, 0, packet) != 0) enet_packet_destroy(packet);
  }

  static pb::Envelope Request() {
    pb::Envelope envelope;
    envelope.set_version(pb::REALTIME_PROTOCOL_VERSION);
    envelope.mutable_request()->set_request_id(1);
    return envelope;
  }

  // Plays both parts of the ping-pong. Code 50 from a creator is answered with code 51, and when
  // that reaches the creator, the time since its send is one sample. The sample thus covers two
  // passes through the server.
  void OnEnvelope(Connection& c, const pb::Envelope& envelope) {
    if (envelope.has_reply() && envelope.reply().has_authenticated()) c.ready = true;
    if (!envelope.has_notification()) return;
    const pb::Notification& note = envelope.notification();
    if (note.has_joined_room()) c.inRoom = true;
    if (note.has_operation_failed()) ++failures;
    if (note.has_event_delivered()) {
      ++events;
      if (note.event_delivered().code() == 50) {  // the joiner answers at once
        pb::Envelope answer = Request();
        answer.mutable_request()->mutable_raise_event()->set_code(51);
        answer.mutable_request()->mutable_raise_event()->mutable_content()->set_text("pong");
        Send(c, answer);
      } else if (note.event_delivered().code() == 51) {
        roundTripsUs.push_back(NowUs() - c.sentAtUs);
        ++c.answers;
      }
    }
  }

  void Service() {
    for (ENetHost* host : hosts) {
      ENetEvent event;
      while (enet_host_service(host, &event, 0) > 0) {
        auto* c = static_cast<Connection*>(event.peer->data);
        if (event.type == ENET_EVENT_TYPE_CONNECT && c) c->connected = true;
        if (event.type == ENET_EVENT_TYPE_DISCONNECT && c) c->connected = false;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          pb::Envelope envelope;
          if (c && envelope.ParseFromArray(event.packet->data, static_cast<int>(event.packet->dataLength))) {
            OnEnvelope(*c, envelope);
          }
          enet_packet_destroy(event.packet);
        }
      }
      // Sends the answers that OnEnvelope has just queued now, and not on the next pass, which
      // would add to the measured round trip.
      enet_host_flush(host);
    }
  }

  template <typename Done>
  bool PumpUntil(Done done, int seconds) {
    // The timeout is looked at only after the condition has failed. The 200 microseconds between
    // passes limit how finely a round trip can be timed.
    int64_t deadline = NowUs() + int64_t{seconds} * 1000000;
    while (!done()) {
      if (NowUs() > deadline) return false;
      Service();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
};

std::string Arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return fallback;
}

void Print(const char* what, std::vector<int64_t> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))]; };
  std::printf("%s: n=%zu median %lld us, p99 %lld us, max %lld us\n", what, values.size(),
              static_cast<long long>(at(0.5)), static_cast<long long>(at(0.99)), static_cast<long long>(values.back()));
}
}  // namespace

int main(int argc, char** argv) {
  const int clients = std::atoi(Arg(argc, argv, "--clients", "10000").c_str()) / 2 * 2;
  const int rounds = std::atoi(Arg(argc, argv, "--rounds", "5").c_str());
  const int idleSeconds = std::atoi(Arg(argc, argv, "--idle-seconds", "5").c_str());
  if (enet_initialize() != 0) return 1;

  // One address and two players for every client: the caps for a public server would refuse them.
  ServerProcess server({.dbPath = "",
                        .extraArgs = {"--log-level", "warning", "--peers-per-address", "0", "--connections-per-player", "0"}});
  if (!server.Start()) {
    std::fprintf(stderr, "the server did not start\n%s", server.LogText().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rssBefore = ReadRssKb(server.pid());

  Load load;
  load.connections.resize(static_cast<size_t>(clients));
  int64_t connectStart = NowUs();
  for (int base = 0; base < clients; base += PEERS_PER_HOST) {
    // Every batch logs in again and gets the least loaded host, as clients of a real server would.
    JsonReply creator = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "load-p"}});
    JsonReply joiner = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "load-q"}});
    std::string address = creator.body.value("realtimeAddress", "");
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = static_cast<enet_uint16>(std::atoi(address.substr(address.rfind(':') + 1).c_str()));
    ENetHost* host = enet_host_create(nullptr, PEERS_PER_HOST, 1, 0, 0);
    host->checksum = enet_crc32;
    host->mtu = pb::realtime_limits::MTU;
    load.hosts.push_back(host);
    int end = std::min(clients, base + PEERS_PER_HOST);
    for (int i = base; i < end; ++i) {
      Connection& c = load.connections[static_cast<size_t>(i)];
      c.index = i;
      c.peer = enet_host_connect(host, &to, 1, 0);
      c.peer->data = &c;
      enet_peer_ping_interval(c.peer, 1000);  // as RealtimeClient::PING_INTERVAL_MS
    }
    bool up = load.PumpUntil([&] {
      for (int i = base; i < end; ++i) {
        if (!load.connections[static_cast<size_t>(i)].connected) return false;
      }
      return true;
    }, 30);
    if (!up) {
      std::fprintf(stderr, "batch %d did not connect\n", base / PEERS_PER_HOST);
      return 1;
    }
    for (int i = base; i < end; ++i) {
      pb::Envelope auth = Load::Request();
      pb::Authenticate* a = auth.mutable_request()->mutable_authenticate();
      a->set_application_id("fourinarow");
      a->set_app_version("1");
      a->set_session_ticket((i % 2 == 0 ? creator : joiner).body.value("sessionTicket", ""));
      a->set_nickname("load" + std::to_string(i));
      load.Send(load.connections[static_cast<size_t>(i)], auth);
    }
  }
  auto all = [&](auto field) {
    return std::all_of(load.connections.begin(), load.connections.end(), field);
  };
  if (!load.PumpUntil([&] { return all([](const Connection& c) { return c.ready; }); }, 60)) {
    std::fprintf(stderr, "not every client was authenticated\n");
    return 1;
  }
  int64_t connected = NowUs();
  for (int i = 0; i < clients; i += 2) {
    pb::Envelope create = Load::Request();
    create.mutable_request()->mutable_create_room()->set_name("load-" + std::to_string(i));
    create.mutable_request()->mutable_create_room()->set_max_players(2);
    create.mutable_request()->mutable_create_room()->set_open(true);
    create.mutable_request()->mutable_create_room()->set_player_ttl_ms(2000);
    load.Send(load.connections[static_cast<size_t>(i)], create);
  }
  load.PumpUntil([&] {
    for (int i = 0; i < clients; i += 2) {
      if (!load.connections[static_cast<size_t>(i)].inRoom) return false;
    }
    return true;
  }, 60);
  for (int i = 1; i < clients; i += 2) {
    pb::Envelope join = Load::Request();
    join.mutable_request()->mutable_join_room()->set_name("load-" + std::to_string(i - 1));
    load.Send(load.connections[static_cast<size_t>(i)], join);
  }
  if (!load.PumpUntil([&] { return all([](const Connection& c) { return c.inRoom; }); }, 60)) {
    std::fprintf(stderr, "not every client reached its room (%d failures)\n", load.failures);
    return 1;
  }
  int64_t paired = NowUs();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  load.Service();
  const long rssAfter = ReadRssKb(server.pid());

  std::printf("clients: %d in %d rooms on %zu server hosts\n", clients, clients / 2, load.hosts.size());
  std::printf("connect and authenticate: %.2f s; create and join rooms: %.2f s\n",
              static_cast<double>(connected - connectStart) / 1e6, static_cast<double>(paired - connected) / 1e6);
  std::printf("server RSS: %ld KiB before, %ld KiB with every client in a room: %.2f KiB per client\n", rssBefore,
              rssAfter, static_cast<double>(rssAfter - rssBefore) / clients);

  // Rounds: every creator raises one event and its joiner answers. Paced rounds spread the rooms'
  // events over one second (one event a second per room); burst rounds send them all at once.
  auto raise = [&](Connection& c) {
    pb::Envelope envelope = Load::Request();
    envelope.mutable_request()->mutable_raise_event()->set_code(50);
    envelope.mutable_request()->mutable_raise_event()->mutable_content()->set_text("ping");
    c.sentAtUs = NowUs();
    load.Send(c, envelope);
  };
  for (int round = 0; round < 2 * rounds; ++round) {
    const bool paced = round < rounds;
    if (round == rounds) {
      Print("event round trip, paced: one event a second per room", load.roundTripsUs);
      load.roundTripsUs.clear();
    }
    if (paced) {
      int64_t start = NowUs();
      int next = 0;
      while (next < clients) {
        int64_t due = (NowUs() - start) * clients / 1000000;
        for (; next < clients && next <= due; next += 2) raise(load.connections[static_cast<size_t>(next)]);
        load.Service();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    } else {
      for (int i = 0; i < clients; i += 2) raise(load.connections[static_cast<size_t>(i)]);
    }
    int64_t expected = round + 1;
    if (!load.PumpUntil([&] {
          for (int i = 0; i < clients; i += 2) {
            if (load.connections[static_cast<size_t>(i)].answers < expected) return false;
          }
          return true;
        }, 60)) {
      std::fprintf(stderr, "round %d did not complete\n", round);
      return 1;
    }
  }
  Print("event round trip, bursts: every room's event at once", load.roundTripsUs);

  double cpuBefore = ReadCpuSeconds(server.pid());
  int64_t idleStart = NowUs();
  load.PumpUntil([&] { return NowUs() - idleStart > int64_t{idleSeconds} * 1000000; }, idleSeconds + 5);
  double cpu = ReadCpuSeconds(server.pid()) - cpuBefore;
  std::printf("server CPU with every client idle (ENet keep-alive pings only): %.1f%% of one core over %d s\n",
              100.0 * cpu / idleSeconds, idleSeconds);

  for (ENetHost* host : load.hosts) enet_host_destroy(host);
  int exit = server.Stop();
  std::printf("server stopped with %d\n", exit);
  return 0;
}
