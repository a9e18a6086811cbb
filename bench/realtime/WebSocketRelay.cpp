// Relay latency of one room event through the realtime rooms, WebSocket to WebSocket beside ENet to
// ENet, in the same run against the same server: two players of each kind in a room of their own, the
// sender raises a chip-sized event (RECEIVERS_OTHERS) and the time to the other player's receipt is
// taken on one monotonic clock in one thread (both ends polled by it). The kinds take turns sample by
// sample, so a change of the machine's load touches both alike. With --idle N it then opens N more
// WebSocket players that only ping once a second, and reports the server's memory per connection and
// its CPU while they idle. Figures go to docs/PERFORMANCE.md.
//
//   FOURINAROW_BIN_DIR=build/bin build/bin/realtime_websocket_relay --samples 2000 --idle 2000
#include <enet/enet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/RealtimeCodes.h"
#include "realtime.pb.h"
#include "support/ServerProcess.h"
#include "support/WebSocketPeer.h"

using namespace fourinarow;
using namespace fourinarow::testing;
namespace pb = fourinarow::protocol;

namespace {
constexpr int WAIT_US = 5'000'000;

int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

pb::Envelope NewRequest() {
  pb::Envelope envelope;
  envelope.set_version(protocol::REALTIME_PROTOCOL_VERSION);
  return envelope;
}

pb::Envelope Authenticate(const std::string& ticket) {
  pb::Envelope envelope = NewRequest();
  pb::Authenticate* auth = envelope.mutable_request()->mutable_authenticate();
  auth->set_application_id("bench");
  auth->set_app_version("1");
  auth->set_session_ticket(ticket);
  return envelope;
}

pb::Envelope Create(const std::string& name) {
  pb::Envelope envelope = NewRequest();
  envelope.mutable_request()->mutable_create_room()->set_name(name);
  envelope.mutable_request()->mutable_create_room()->set_max_players(2);
  envelope.mutable_request()->mutable_create_room()->set_visible(false);
  envelope.mutable_request()->mutable_create_room()->set_open(true);
  return envelope;
}

pb::Envelope Join(const std::string& name) {
  pb::Envelope envelope = NewRequest();
  envelope.mutable_request()->mutable_join_room()->set_name(name);
  return envelope;
}

// A chip's event: code 42 (no referee) with a table of two small numbers, about 50 bytes on the wire.
std::string Chip(int sample) {
  pb::Envelope envelope = NewRequest();
  pb::RaiseEvent* raise = envelope.mutable_request()->mutable_raise_event();
  raise->set_code(42);
  raise->set_receivers(pb::RECEIVERS_OTHERS);
  auto* entries = raise->mutable_content()->mutable_table()->mutable_entries();
  (*entries)["turnIndex"].set_int_value(sample & 1);
  (*entries)["cellIndex"].set_int_value(sample % 42);
  return envelope.SerializeAsString();
}

// One player, over either transport; Poll() adds what has arrived to `inbox`.
class Player {
 public:
  virtual ~Player() = default;
  virtual void Send(const std::string& bytes) = 0;
  virtual void Poll() = 0;

  std::vector<pb::Envelope> inbox;
};

class EnetPlayer final : public Player {
 public:
  explicit EnetPlayer(const std::string& address) {
    _host = enet_host_create(nullptr, 1, protocol::realtime_limits::CHANNELS, 0, 0);
    _host->checksum = enet_crc32;
    _host->mtu = protocol::realtime_limits::MTU;
    ENetAddress target{};
    const size_t colon = address.rfind(':');
    enet_address_set_host(&target, address.substr(0, colon).c_str());
    target.port = static_cast<enet_uint16>(std::atoi(address.c_str() + colon + 1));
    _peer = enet_host_connect(_host, &target, protocol::realtime_limits::CHANNELS, 0);
  }
  ~EnetPlayer() override {
    enet_peer_disconnect_now(_peer, 0);
    enet_host_destroy(_host);
  }
  bool connected = false;
  void Send(const std::string& bytes) override {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(_peer, 0, packet) != 0) enet_packet_destroy(packet);
    enet_host_flush(_host);
  }
  void Poll() override {
    ENetEvent event;
    while (enet_host_service(_host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        pb::Envelope envelope;
        if (envelope.ParseFromArray(event.packet->data, static_cast<int>(event.packet->dataLength))) {
          inbox.push_back(std::move(envelope));
        }
        enet_packet_destroy(event.packet);
      }
    }
  }

 private:
  ENetHost* _host = nullptr;
  ENetPeer* _peer = nullptr;
};

class SocketPlayer final : public Player {
 public:
  bool Open(int port) { return _peer.Connect(port, "/v1/realtime/ws"); }
  void Send(const std::string& bytes) override { _peer.Send(bytes); }
  void Poll() override {
    _peer.Poll();
    for (; _parsed < _peer.received.size(); ++_parsed) {
      pb::Envelope envelope;
      if (envelope.ParseFromString(_peer.received[_parsed])) inbox.push_back(std::move(envelope));
    }
  }

 private:
  WebSocketPeer _peer;
  size_t _parsed = 0;
};

// Polls until an envelope in the player's inbox satisfies `wanted` (that one and those before it are
// taken out); false after WAIT_US.
bool Await(Player& player, const std::function<bool(const pb::Envelope&)>& wanted, std::vector<Player*> others = {}) {
  const int64_t deadline = NowUs() + WAIT_US;
  while (NowUs() < deadline) {
    for (Player* other : others) other->Poll();
    player.Poll();
    auto found = std::find_if(player.inbox.begin(), player.inbox.end(), wanted);
    if (found != player.inbox.end()) {
      player.inbox.erase(player.inbox.begin(), found + 1);
      return true;
    }
  }
  return false;
}

struct Account {
  std::string ticket;
  std::string address;
};

Account Login(int port, const std::string& customId) {
  JsonReply reply = PostJson(port, "/v1/login/custom-id", {{"titleId", "T"}, {"customId", customId}});
  return {reply.body.value("sessionTicket", ""), reply.body.value("realtimeAddress", "")};
}

// Authenticates both, puts them in one room; false when something did not come.
bool Pair(Player& sender, Player& receiver, const Account& a, const Account& b, const std::string& room) {
  sender.Send(Authenticate(a.ticket).SerializeAsString());
  receiver.Send(Authenticate(b.ticket).SerializeAsString());
  auto lobby = [](const pb::Envelope& e) { return e.notification().has_joined_lobby(); };
  if (!Await(sender, lobby, {&receiver}) || !Await(receiver, lobby, {&sender})) return false;
  sender.Send(Create(room).SerializeAsString());
  auto joined = [](const pb::Envelope& e) { return e.notification().has_joined_room(); };
  if (!Await(sender, joined, {&receiver})) return false;
  receiver.Send(Join(room).SerializeAsString());
  return Await(receiver, joined, {&sender}) &&
         Await(sender, [](const pb::Envelope& e) { return e.notification().has_player_entered(); }, {&receiver});
}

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
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // fields 3..13
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pb::Envelope Ping() {
  pb::Envelope envelope = NewRequest();
  envelope.mutable_request()->mutable_ping()->set_client_time_ms(1);
  return envelope;
}

// N more WebSocket players in the lobby, pinging once a second: the server's memory per connection
// and its CPU while they idle. Returns false when they did not all get in.
bool MeasureIdle(ServerProcess& server, int count, int idleSeconds) {
  const int port = server.port();
  const long before = ReadRssKb(server.pid());
  std::vector<std::unique_ptr<SocketPlayer>> players;
  for (int i = 0; i < count; ++i) {
    Account account = Login(port, "idle-" + std::to_string(i));
    auto player = std::make_unique<SocketPlayer>();
    if (account.ticket.empty() || !player->Open(port)) {
      std::fprintf(stderr, "idle player %d could not connect\n", i);
      return false;
    }
    player->Send(Authenticate(account.ticket).SerializeAsString());
    players.push_back(std::move(player));
  }
  auto lobby = [](const pb::Envelope& e) { return e.notification().has_joined_lobby(); };
  for (auto& player : players) {
    if (!Await(*player, lobby)) {
      std::fprintf(stderr, "an idle player did not reach the lobby\n");
      return false;
    }
  }
  const long after = ReadRssKb(server.pid());
  const double cpuStart = ReadCpuSeconds(server.pid());
  const int64_t idleStart = NowUs();
  for (int second = 0; second < idleSeconds; ++second) {
    for (auto& player : players) player->Send(Ping().SerializeAsString());
    const int64_t until = idleStart + (second + 1) * 1'000'000LL;
    while (NowUs() < until) {
      for (auto& player : players) {
        player->Poll();
        player->inbox.clear();
      }
    }
  }
  const double cpu = ReadCpuSeconds(server.pid()) - cpuStart;
  const double seconds = static_cast<double>(NowUs() - idleStart) / 1e6;
  std::printf("%d idle WebSocket players: server RSS %.1f MiB -> %.1f MiB, %.2f KiB per connection\n", count,
              static_cast<double>(before) / 1024.0, static_cast<double>(after) / 1024.0,
              static_cast<double>(after - before) / count);
  std::printf("server CPU while they ping once a second: %.1f %% of one core over %.1f s\n", 100.0 * cpu / seconds,
              seconds);
  return true;
}

struct Figures {
  double median = 0;
  double p99 = 0;
};

Figures Summarise(std::vector<int64_t> us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return {};
  return {static_cast<double>(us[us.size() / 2]) / 1000.0, static_cast<double>(us[us.size() * 99 / 100]) / 1000.0};
}
}  // namespace

int main(int argc, char** argv) {
  int samples = 2000;
  int idle = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--samples") == 0) samples = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle") == 0) idle = std::atoi(argv[i + 1]);
  }
  // Each idle player is a socket and an io_context (an epoll set, an eventfd, a timer descriptor).
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  enet_initialize();
  const std::string connections = std::to_string(idle + 64);
  ServerProcess server({.dbPath = "",
                        .extraArgs = {"--log-level", "warning", "--login-limit", "0", "--account-limit", "0",
                                      "--max-connections", connections, "--max-connections-per-address", connections}});
  if (!server.Start()) {
    std::fprintf(stderr, "the server did not start\n%s", server.LogText().c_str());
    return 1;
  }
  const int port = server.port();
  Account webA = Login(port, "relay-web-a"), webB = Login(port, "relay-web-b");
  Account enetA = Login(port, "relay-enet-a"), enetB = Login(port, "relay-enet-b");
  SocketPlayer webSender, webReceiver;
  EnetPlayer enetSender(enetA.address), enetReceiver(enetB.address);
  if (!webSender.Open(port) || !webReceiver.Open(port)) {
    std::fprintf(stderr, "the WebSocket upgrade failed\n");
    return 1;
  }
  const int64_t deadline = NowUs() + WAIT_US;
  while ((!enetSender.connected || !enetReceiver.connected) && NowUs() < deadline) {
    enetSender.Poll();
    enetReceiver.Poll();
  }
  if (!Pair(webSender, webReceiver, webA, webB, "relay-web") ||
      !Pair(enetSender, enetReceiver, enetA, enetB, "relay-enet")) {
    std::fprintf(stderr, "pairing failed\n%s", server.LogText().c_str());
    return 1;
  }
  // Paced under the rate limit (60 a second per connection): one sample of each kind every 20 ms.
  std::vector<int64_t> webUs, enetUs;
  auto chip = [](const pb::Envelope& e) { return e.notification().has_event_delivered(); };
  for (int n = 0; n < samples; ++n) {
    const int64_t paceUntil = NowUs() + 20'000;
    for (int kind = 0; kind < 2; ++kind) {
      Player& sender = kind == 0 ? static_cast<Player&>(webSender) : enetSender;
      Player& receiver = kind == 0 ? static_cast<Player&>(webReceiver) : enetReceiver;
      const int64_t sent = NowUs();
      sender.Send(Chip(n));
      if (!Await(receiver, chip, {&sender})) {
        std::fprintf(stderr, "sample %d of %s did not arrive\n", n, kind == 0 ? "WebSocket" : "ENet");
        return 1;
      }
      (kind == 0 ? webUs : enetUs).push_back(NowUs() - sent);
    }
    while (NowUs() < paceUntil) {
      webSender.Poll();
      webReceiver.Poll();
      enetSender.Poll();
      enetReceiver.Poll();
    }
  }
  const Figures web = Summarise(webUs);
  const Figures enet = Summarise(enetUs);
  std::printf("samples %d each\n", samples);
  std::printf("WebSocket -> server -> WebSocket: median %.3f ms, p99 %.3f ms\n", web.median, web.p99);
  std::printf("ENet      -> server -> ENet:      median %.3f ms, p99 %.3f ms\n", enet.median, enet.p99);
  std::printf("WebSocket / ENet, median: %.2f\n", enet.median > 0 ? web.median / enet.median : 0.0);
  if (idle > 0 && !MeasureIdle(server, idle, 5)) return 1;
  server.Stop();
  return 0;
}
