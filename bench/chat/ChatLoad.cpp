// A load generator for the chat and presence service: starts the real fourinarow-server, logs N
// players in over HTTP, gives each the next F players as back-end friends (written straight into the
// server's database in one transaction: the HTTP route would take minutes for 500,000 rows), connects
// them all over loopback (raw ENet hosts of 256 peers), lets each follow its friends, and measures
// the server's memory per connected user, the time a status change takes to reach every follower
// (one player at a time, then every player at once), and the latency of private messages beside a
// bare ENet echo in the same run. Figures go to docs/PERFORMANCE.md.
//
//   FOURINAROW_BIN_DIR=build/bin build/bin/chat_load --players 10000 --friends 50 --messages 2000
#include <enet/enet.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "EchoServer.h"
#include "chat.pb.h"
#include "protocol/ChatCodes.h"
#include "support/ServerProcess.h"

using namespace fourinarow;
using namespace fourinarow::testing;
namespace pb = fourinarow::protocol::chat;
namespace UserStatus = fourinarow::protocol::UserStatus;

namespace {
// Also the batch size of the connect loop in main, so one batch fills one client host: 10,000
// players make 40 hosts, 39 full ones and a last one with 16 peers.
constexpr int PEERS_PER_HOST = 256;
constexpr const char* APP_ID = "com.example.fourinarow";

// Microseconds on the steady clock, which doesn't jump when the wall clock is set. The values have
// no meaning as a date; they serve for differences and deadlines within this process.
int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Resident memory from the kernel's status file, in the KiB that the VmRSS line uses. atol starts
// behind the six characters of the label, skips the blanks and stops at the unit, so "VmRSS:
// 5120 kB" gives 5120. A process that is gone has no such line and gives -1.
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

// The first match wins. The scan ends one short of the last argument, so a name without a value
// behind it falls back to the default instead of reading past the list.
std::string Arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return fallback;
}

// Takes its values by copy because it sorts them, so the caller's samples keep their order. An
// empty set prints nothing at all.
void Print(const char* what, std::vector<int64_t> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  // The rank is cut down to a whole index and not interpolated. With 50 samples the median is
  // index 24 (from 24.5), p99 is index 48 (from 48.51) and the maximum is index 49.
  auto at = [&](double q) { return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))]; };
  std::printf("%s: n=%zu median %lld us, p99 %lld us, max %lld us\n", what, values.size(),
              static_cast<long long>(at(0.5)), static_cast<long long>(at(0.99)), static_cast<long long>(values.back()));
}

// One simulated player. Its ENet peer keeps a raw pointer to this object, so the vector that holds
// the users must not grow or move once the first peer has been connected.
struct User {
  int index = 0;
  std::string playerId;
  std::string ticket;
  ENetPeer* peer = nullptr;
  bool connected = false;
  bool ready = false;
  // Runs on through the whole program and is not reset; main uses it just once, to see that each
  // player has heard about all of its friends after following them.
  int statusEntries = 0;  // StatusUpdates entries received
  int notices = 0;
};

// The client side of the run. Apart from the logins, everything happens on the main thread: main
// sets up the probe fields, sends, and pumps Service, which feeds OnEnvelope, which fills in the
// results. No locking is needed for that reason.
struct Load {
  std::vector<User> users;
  std::unordered_map<std::string, int> indexOf;
  std::vector<ENetHost*> hosts;
  // The probe: a status change of one player (or of all at once).
  std::string probeId;  // empty: any player's change counts
  uint32_t probeStatus = 0;
  // Doubles as the switch of the probe: while it is 0, OnEnvelope counts no status update. Without
  // that, the entries heard during the follow phase could match the initial probeStatus of 0.
  int64_t probeStartUs = 0;
  int probeReceived = 0;
  int64_t probeLastUs = 0;
  std::vector<int64_t> probeDelaysUs;
  // Private messages: the send time by sequence number.
  std::vector<int64_t> pmSentUs;
  std::vector<int64_t> pmLatencyUs;

  // The request id can be the same each time, because OnEnvelope doesn't match replies to requests
  // by id; it looks only for the authenticated reply and for notifications.
  static pb::ChatEnvelope Request() {
    pb::ChatEnvelope envelope;
    envelope.set_version(fourinarow::protocol::CHAT_PROTOCOL_VERSION);
    envelope.mutable_request()->set_request_id(1);
    return envelope;
  }

  static void Send(User& user, const pb::ChatEnvelope& envelope) {
    std::string bytes = envelope.SerializeAsString();
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet takes over the packet when the send is accepted and frees it after delivery. On a
    // refusal it stays with the caller, so it has to be destroyed here. An accepted packet is
    // merely queued until the host is serviced or flushed.
    if (enet_peer_send(user.peer, 0, packet) != 0) enet_packet_destroy(packet);
  }

  void OnEnvelope(User& user, const pb::ChatEnvelope& envelope) {
    if (envelope.has_reply() && envelope.reply().has_authenticated()) user.ready = true;
    if (!envelope.has_notification()) return;
    const pb::ChatNotification& note = envelope.notification();
    if (note.has_notice()) ++user.notices;
    if (note.has_status_updates()) {
      for (const pb::FriendStatus& status : note.status_updates().statuses()) {
        ++user.statusEntries;
        // An entry counts when it is about the probed player, or about anyone if probeId is empty,
        // and carries the status being waited for. The status test keeps entries left over from an
        // earlier probe out of the figures.
        if ((probeId.empty() || status.user_id() == probeId) && status.status() == probeStatus && probeStartUs) {
          int64_t now = NowUs();
          ++probeReceived;
          probeLastUs = now;
          probeDelaysUs.push_back(now - probeStartUs);
        }
      }
    }
    if (note.has_private_message()) {
      const std::string& text = note.private_message().text();
      // The sequence number follows the three characters "pm ", and atol stops at the blank after
      // it: "pm 17 hello|CHATMESSAGE" gives 17, the index of the send time in pmSentUs.
      size_t seq = static_cast<size_t>(std::atol(text.c_str() + 3));
      if (text.rfind("pm ", 0) == 0 && seq < pmSentUs.size()) pmLatencyUs.push_back(NowUs() - pmSentUs[seq]);
    }
  }

  // One pass over all client hosts without waiting: a timeout of 0 returns at once when a host has
  // no event left. Connections are made, packets resent and keep-alive pings sent only while this
  // is called, so each wait of the program should go through it.
  void Service() {
    for (ENetHost* host : hosts) {
      ENetEvent event;
      while (enet_host_service(host, &event, 0) > 0) {
        auto* user = static_cast<User*>(event.peer->data);
        if (event.type == ENET_EVENT_TYPE_CONNECT && user) user->connected = true;
        if (event.type == ENET_EVENT_TYPE_DISCONNECT && user) user->connected = false;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          pb::ChatEnvelope envelope;
          if (user && envelope.ParseFromArray(event.packet->data, static_cast<int>(event.packet->dataLength))) {
            OnEnvelope(*user, envelope);
          }
          // A received packet belongs to the receiver, whether or not it could be parsed.
          enet_packet_destroy(event.packet);
        }
      }
      enet_host_flush(host);
    }
  }

  // Runs Service until the condition holds, and returns false on a timeout. The condition is
  // tested first, so one that already holds returns without touching the network. The pause of 100
  // microseconds between passes spares the processor but is also part of the resolution of the
  // latencies measured through here.
  template <typename Done>
  bool PumpUntil(Done done, int seconds) {
    int64_t deadline = NowUs() + int64_t{seconds} * 1000000;
    while (!done()) {
      if (NowUs() > deadline) return false;
      Service();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }
};

// The ring of friends: player i has players i+1 .. i+friends (mod n) on its list, so every player
// has `friends` followers too.
bool WriteFriends(const std::string& dbPath, const std::vector<User>& users, int friends) {
  sqlite3* db = nullptr;
  if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) return false;
  // The running server has the same database open, so a lock it holds is waited for, up to ten
  // seconds, rather than failing at once.
  sqlite3_busy_timeout(db, 10000);
  // The friends table refers to accounts by row id while the users know just their player id, so
  // the mapping is read once up front instead of with a query per friend.
  std::unordered_map<std::string, int64_t> rowOf;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, player_id FROM accounts", -1, &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) {
    rowOf[reinterpret_cast<const char*>(sqlite3_column_text(select, 1))] = sqlite3_column_int64(select, 0);
  }
  sqlite3_finalize(select);
  // IMMEDIATE takes the write lock at the start. One transaction around all the inserts means one
  // commit to disk, not one for each of the 500,000 rows of a default run.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO friends (account_id, friend_id, created_at) VALUES (?1, ?2, 0)", -1,
                     &insert, nullptr);
  const size_t n = users.size();
  for (size_t i = 0; i < n; ++i) {
    for (int k = 1; k <= friends; ++k) {
      sqlite3_bind_int64(insert, 1, rowOf[users[i].playerId]);
      // The index wraps at the end of the ring: with 10 players and 3 friends each, player 8 gets
      // players 9, 0 and 1.
      sqlite3_bind_int64(insert, 2, rowOf[users[(i + static_cast<size_t>(k)) % n].playerId]);
      sqlite3_step(insert);
      // A prepared statement must be reset before it can be bound and stepped again for the next
      // row.
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  const int players = std::atoi(Arg(argc, argv, "--players", "10000").c_str());
  const int friends = std::atoi(Arg(argc, argv, "--friends", "50").c_str());
  const int messages = std::atoi(Arg(argc, argv, "--messages", "2000").c_str());
  const int probes = std::atoi(Arg(argc, argv, "--probes", "50").c_str());
  if (enet_initialize() != 0 || players < friends + 2) return 1;

  ServerProcess server({.dbPath = "",
                        .extraArgs = {"--log-level", "warning", "--login-limit", "0", "--account-limit", "0",
                                      "--write-limit", "0", "--peers-per-address", "0"}});
  if (!server.Start()) {
    std::fprintf(stderr, "the server did not start\n%s", server.LogText().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rssStart = ReadRssKb(server.pid());

  Load load;
  load.users.resize(static_cast<size_t>(players));
  int64_t loginStart = NowUs();
  {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = next++; i < players; i = next++) {
          JsonReply reply = PostJson(server.port(), "/v1/login/custom-id",
                                     {{"titleId", "T"}, {"customId", "chat-load-" + std::to_string(i)}});
          User& user = load.users[static_cast<size_t>(i)];
          user.index = i;
          user.playerId = reply.body.value("playerId", "");
          user.ticket = reply.body.value("sessionTicket", "");
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (const User& user : load.users) {
    if (user.ticket.empty()) {
      std::fprintf(stderr, "a login failed\n");
      return 1;
    }
    load.indexOf[user.playerId] = user.index;
  }
  int64_t loggedIn = NowUs();
  if (!WriteFriends(server.dbPath(), load.users, friends)) {
    std::fprintf(stderr, "the friends could not be written\n");
    return 1;
  }
  int64_t friendsWritten = NowUs();
  std::printf("players: %d, %d friends each; logins %.1f s, friends written %.1f s\n", players, friends,
              static_cast<double>(loggedIn - loginStart) / 1e6, static_cast<double>(friendsWritten - loggedIn) / 1e6);

  int64_t connectStart = NowUs();
  for (int base = 0; base < players; base += PEERS_PER_HOST) {
    // Each batch asks for the least loaded host, as a client's login would.
    JsonReply probe = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "chat-load-0"}});
    std::string address = probe.body.value("chatAddress", "");
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = static_cast<enet_uint16>(std::atoi(address.substr(address.rfind(':') + 1).c_str()));
    ENetHost* host = enet_host_create(nullptr, PEERS_PER_HOST, 1, 0, 0);
    host->checksum = enet_crc32;
    host->mtu = fourinarow::protocol::chat_limits::MTU;
    load.hosts.push_back(host);
    int end = std::min(players, base + PEERS_PER_HOST);
    for (int i = base; i < end; ++i) {
      User& user = load.users[static_cast<size_t>(i)];
      user.peer = enet_host_connect(host, &to, 1, 0);
      user.peer->data = &user;
      enet_peer_ping_interval(user.peer, 1000);  // as ChatClient::PING_INTERVAL_MS
    }
    bool up = load.PumpUntil([&] {
      for (int i = base; i < end; ++i) {
        if (!load.users[static_cast<size_t>(i)].connected) return false;
      }
      return true;
    }, 30);
    if (!up) {
      std::fprintf(stderr, "batch %d did not connect\n", base / PEERS_PER_HOST);
      return 1;
    }
    for (int i = base; i < end; ++i) {
      pb::ChatEnvelope auth = Load::Request();
      pb::ChatAuthenticate* a = auth.mutable_request()->mutable_authenticate();
      a->set_application_id(APP_ID);
      a->set_chat_version("1");
      a->set_session_ticket(load.users[static_cast<size_t>(i)].ticket);
      Load::Send(load.users[static_cast<size_t>(i)], auth);
    }
  }
  auto all = [&](auto test) { return std::all_of(load.users.begin(), load.users.end(), test); };
  if (!load.PumpUntil([&] { return all([](const User& u) { return u.ready; }); }, 60)) {
    std::fprintf(stderr, "not every player was authenticated\n");
    return 1;
  }
  int64_t connected = NowUs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  load.Service();
  const long rssConnected = ReadRssKb(server.pid());

  // Everybody follows its friends (and hears their current status: online, since all are connected).
  for (User& user : load.users) {
    pb::ChatEnvelope add = Load::Request();
    for (int k = 1; k <= friends; ++k) {
      add.mutable_request()->mutable_add_friends()->add_user_ids(
          load.users[static_cast<size_t>((user.index + k) % players)].playerId);
    }
    Load::Send(user, add);
  }
  if (!load.PumpUntil([&] { return all([&](const User& u) { return u.statusEntries >= friends; }); }, 120)) {
    std::fprintf(stderr, "not every player heard its friends\n");
    return 1;
  }
  int64_t following = NowUs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  load.Service();
  const long rssFollowing = ReadRssKb(server.pid());
  int notices = 0;
  for (const User& user : load.users) notices += user.notices;
  std::printf("connect and authenticate: %.2f s on %zu client hosts; follow %d friends each: %.2f s (%d notices)\n",
              static_cast<double>(connected - connectStart) / 1e6, load.hosts.size(), friends,
              static_cast<double>(following - connected) / 1e6, notices);
  std::printf("server RSS: %ld KiB at start, %ld KiB connected (%.2f KiB per user), %ld KiB following "
              "(%.2f KiB per user in all)\n",
              rssStart, rssConnected, static_cast<double>(rssConnected - rssStart) / players, rssFollowing,
              static_cast<double>(rssFollowing - rssStart) / players);

  // Fan-out, one player at a time: the time until the last of its followers heard the change.
  std::vector<int64_t> lastFollowerUs;
  std::vector<int64_t> perFollowerUs;
  for (int p = 0; p < probes; ++p) {
    User& user = load.users[static_cast<size_t>((p * 7919) % players)];
    load.probeId = user.playerId;
    // Each probe is another player, still online: a status it does not have yet.
    load.probeStatus = p % 2 == 0 ? UserStatus::Away : UserStatus::LookingForGame;
    load.probeReceived = 0;
    load.probeDelaysUs.clear();
    pb::ChatEnvelope set = Load::Request();
    set.mutable_request()->mutable_set_status()->set_status(load.probeStatus);
    load.probeStartUs = NowUs();
    Load::Send(user, set);
    if (!load.PumpUntil([&] { return load.probeReceived >= friends; }, 30)) {
      std::fprintf(stderr, "probe %d: %d of %d followers heard it\n", p, load.probeReceived, friends);
      return 1;
    }
    lastFollowerUs.push_back(load.probeLastUs - load.probeStartUs);
    perFollowerUs.insert(perFollowerUs.end(), load.probeDelaysUs.begin(), load.probeDelaysUs.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Print("one status change, until the last of its followers heard it", lastFollowerUs);
  Print("one status change, each follower", perFollowerUs);

  // Fan-out, everyone at once: every player changes status in the same instant.
  load.probeId.clear();
  load.probeStatus = UserStatus::Playing;
  load.probeReceived = 0;
  load.probeDelaysUs.clear();
  load.probeStartUs = NowUs();
  for (User& user : load.users) {
    pb::ChatEnvelope set = Load::Request();
    set.mutable_request()->mutable_set_status()->set_status(UserStatus::Playing);
    Load::Send(user, set);
  }
  const int expected = players * friends;
  if (!load.PumpUntil([&] { return load.probeReceived >= expected; }, 120)) {
    std::fprintf(stderr, "burst: %d of %d updates arrived\n", load.probeReceived, expected);
    return 1;
  }
  std::printf("every player changes status at once: %d updates, the last after %.1f ms\n", expected,
              static_cast<double>(load.probeLastUs - load.probeStartUs) / 1e3);
  Print("  each update", load.probeDelaysUs);
  load.probeStartUs = 0;

  // Private messages A -> server -> B beside a bare ENet echo A -> echo -> A, interleaved, the same
  // packet size, paced at 200 a second over 200 different senders.
  loadgen::EchoServer echo;
  if (!echo.Start()) {
    std::fprintf(stderr, "the echo server did not start\n");
    return 1;
  }
  ENetHost* echoHost = enet_host_create(nullptr, 1, 1, 0, 0);
  echoHost->checksum = enet_crc32;
  echoHost->mtu = fourinarow::protocol::chat_limits::MTU;
  ENetAddress echoAddress{};
  enet_address_set_host(&echoAddress, "127.0.0.1");
  echoAddress.port = static_cast<enet_uint16>(echo.port());
  ENetPeer* echoPeer = enet_host_connect(echoHost, &echoAddress, 1, 0);
  std::vector<int64_t> echoUs;
  int64_t echoSentUs = 0;
  bool echoUp = false;
  auto serviceEcho = [&] {
    ENetEvent event;
    while (enet_host_service(echoHost, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) echoUp = true;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        echoUs.push_back(NowUs() - echoSentUs);
        enet_packet_destroy(event.packet);
      }
    }
    enet_host_flush(echoHost);
  };
  load.PumpUntil([&] {
    serviceEcho();
    return echoUp;
  }, 10);
  load.pmSentUs.assign(static_cast<size_t>(messages), 0);
  int64_t start = NowUs();
  for (int m = 0; m < messages; ++m) {
    while (NowUs() - start < int64_t{m} * 5000) {
      load.Service();
      serviceEcho();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    User& from = load.users[static_cast<size_t>((m % 200) * (players / 200))];
    const User& to = load.users[static_cast<size_t>((from.index + 1) % players)];
    pb::ChatEnvelope pm = Load::Request();
    pm.mutable_request()->mutable_send_private()->set_to(to.playerId);
    pm.mutable_request()->mutable_send_private()->set_text("pm " + std::to_string(m) + " hello|CHATMESSAGE");
    load.pmSentUs[static_cast<size_t>(m)] = NowUs();
    Load::Send(from, pm);
    std::string bytes = pm.SerializeAsString();
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    echoSentUs = NowUs();
    if (enet_peer_send(echoPeer, 0, packet) != 0) enet_packet_destroy(packet);
    load.Service();
    serviceEcho();
  }
  load.PumpUntil([&] {
    serviceEcho();
    return load.pmLatencyUs.size() >= static_cast<size_t>(messages);
  }, 30);
  Print("private message A -> server -> B", load.pmLatencyUs);
  Print("bare ENet echo A -> echo -> A", echoUs);
  enet_host_destroy(echoHost);
  echo.Stop();

  // Idle: every player connected, nobody says anything (ENet keep-alive pings only).
  const int idleSeconds = std::atoi(Arg(argc, argv, "--idle-seconds", "5").c_str());
  double cpuBefore = ReadCpuSeconds(server.pid());
  int64_t idleStart = NowUs();
  load.PumpUntil([&] { return NowUs() - idleStart > int64_t{idleSeconds} * 1000000; }, idleSeconds + 5);
  double cpu = ReadCpuSeconds(server.pid()) - cpuBefore;
  std::printf("server CPU with every player idle: %.1f%% of one core over %d s\n", 100.0 * cpu / idleSeconds,
              idleSeconds);

  for (ENetHost* host : load.hosts) enet_host_destroy(host);
  int exit = server.Stop();
  std::printf("server stopped with %d\n", exit);
  return 0;
}
