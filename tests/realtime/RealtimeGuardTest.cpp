// The realtime room service's defences, black box: refused tickets (forged, expired, banned),
// --max-ccu, a sender that cannot be spoofed, the referee of chip events, malformed input and floods
// that leave another room undisturbed, packets far over the largest message, and a clean stop with
// clients connected.
#include <arpa/inet.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "RealtimeTestSupport.h"
#include "protocol/RealtimeCodes.h"

namespace fourinarow {
namespace {
using namespace fourinarow::testing;
using realtime::DisconnectCause;
using realtime::EventTable;
using realtime::LeaveMode;
using realtime::Receivers;
namespace Code = protocol::RealtimeCode;

class RealtimeGuardTest : public ::testing::Test {
 protected:
  void StartServer(std::vector<std::string> extraArgs = {}) {
    server = std::make_unique<ServerProcess>(ServerProcessOptions{.dbPath = "", .extraArgs = std::move(extraArgs)});
    ASSERT_TRUE(server->Start()) << server->LogText();
  }

  void Connect(TestClient& client, const std::string& name) {
    Account account = LoginAccount(*server, "device-" + name);
    ASSERT_FALSE(account.ticket.empty());
    ASSERT_TRUE(client.ConnectAndWait(account, "1", name)) << server->LogText();
  }

  // Two players in one room of two.
  void Pair(TestClient& master, TestClient& joiner, const std::string& room) {
    ASSERT_NO_FATAL_FAILURE(Connect(master, room + "-master"));
    ASSERT_NO_FATAL_FAILURE(Connect(joiner, room + "-joiner"));
    ASSERT_TRUE(master.client.CreateRoom(room, TwoPlayerRoom()));
    ASSERT_TRUE(PumpUntil({&master}, [&] { return master.client.InRoom(); }));
    ASSERT_TRUE(joiner.client.JoinRoom(room));
    ASSERT_TRUE(PumpUntil({&master, &joiner}, [&] { return joiner.client.InRoom() && !master.entered.empty(); }));
  }

  // The connection is refused: a Disconnected with this cause and code arrives and the client is down.
  static void ExpectRefused(TestClient& client, DisconnectCause cause, int code) {
    ASSERT_TRUE(PumpUntil({&client}, [&] { return !client.disconnects.empty(); }));
    EXPECT_EQ(client.disconnects[0].cause, cause) << client.disconnects[0].message;
    EXPECT_EQ(client.disconnects[0].code, code);
    EXPECT_FALSE(client.disconnects[0].message.empty());
    EXPECT_FALSE(client.client.IsConnectedAndReady());
    EXPECT_EQ(client.lobbyJoins, 0);
  }

  // Sends a marker event and waits until `receiver` has it: every earlier event of `sender` came first.
  static void Sync(TestClient& sender, TestClient& receiver) {
    size_t before = receiver.EventsWithCode(200).size();
    sender.client.RaiseEvent(200, std::string("marker"), Receivers::All);
    ASSERT_TRUE(PumpUntil({&sender, &receiver}, [&] { return receiver.EventsWithCode(200).size() > before; }));
  }

  std::unique_ptr<ServerProcess> server;
};

TEST_F(RealtimeGuardTest, ForgedMissingAndBannedTicketsAreRefusedWithAReason) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Account good = LoginAccount(*server, "device-good");
  Account banned = LoginAccount(*server, "device-banned");
  ASSERT_EQ(RunServerAdmin(server->dbPath(), {"ban", banned.playerId}), 0);
  struct Case {
    const char* name;
    std::string ticket;
  };
  const Case cases[] = {
      {"forged", "qmXaiZ6fl8fsNq6vwB81uMHtTza_YpC-XkaL0RK1pZ0"},
      {"garbage", "not a ticket at all"},
      {"missing", ""},
      {"far too long", std::string(500, 'A')},
      {"banned account", banned.ticket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient client;
    Account account = good;
    account.ticket = c.ticket;
    ASSERT_TRUE(client.Connect(account));
    ExpectRefused(client, DisconnectCause::InvalidTicket, Code::InvalidTicket);
  }
  TestClient fine;
  EXPECT_TRUE(fine.ConnectAndWait(good));
  EXPECT_NE(server->LogText().find("refused"), std::string::npos);
}

TEST_F(RealtimeGuardTest, AnExpiredTicketIsRefused) {
  ASSERT_NO_FATAL_FAILURE(StartServer({"--ticket-ttl", "1"}));
  Account account = LoginAccount(*server, "device-late");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  TestClient client;
  ASSERT_TRUE(client.Connect(account));
  ExpectRefused(client, DisconnectCause::InvalidTicket, Code::InvalidTicket);
}

TEST_F(RealtimeGuardTest, TheConnectionPastMaxCcuIsRefusedWith32757) {
  ASSERT_NO_FATAL_FAILURE(StartServer({"--max-ccu", "2"}));
  TestClient ann, bob, cid;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  ASSERT_TRUE(cid.Connect(LoginAccount(*server, "device-cid")));
  ExpectRefused(cid, DisconnectCause::MaxCcuReached, Code::MaxConcurrentUsers);

  // A place that frees up can be taken (once the server has seen the disconnect).
  ann.client.Disconnect();
  Account account = LoginAccount(*server, "device-cid");
  size_t attempts = 1;  // each refusal adds a disconnect; then cid tries again
  bool connected = PumpUntil({&cid}, [&] {
    if (cid.client.IsConnectedAndReady()) return true;
    if (cid.disconnects.size() == attempts && attempts < 50) {
      ++attempts;
      cid.Connect(account);
    }
    return false;
  });
  EXPECT_TRUE(connected) << server->LogText();
}

TEST_F(RealtimeGuardTest, TheServerStampsTheSenderAndRefusesNotificationsFromClients) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  TestClient ann, bob;
  ASSERT_NO_FATAL_FAILURE(Pair(ann, bob, "stamp"));

  // Bob forges an event "from actor 1" as the server would deliver it.
  protocol::Envelope forged;
  forged.set_version(protocol::REALTIME_PROTOCOL_VERSION);
  protocol::EventDelivered* delivered = forged.mutable_notification()->mutable_event_delivered();
  delivered->set_code(42);
  delivered->set_sender_actor_number(1);
  delivered->mutable_content()->set_text("I am ann");
  ASSERT_TRUE(bob.client.SendRaw(forged.SerializeAsString()));
  ASSERT_TRUE(PumpUntil({&bob, &ann}, [&] { return bob.HasFailure(Code::BadMessage); }));

  bob.client.RaiseEvent(43, std::string("I am bob"), Receivers::Others);
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return !ann.EventsWithCode(43).empty(); }));
  EXPECT_TRUE(ann.EventsWithCode(42).empty());
  EXPECT_EQ(ann.EventsWithCode(43)[0].sender, 2);
}

TEST_F(RealtimeGuardTest, TheRefereeDropsChipsOutOfTurnAndOffTheLandingCell) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  TestClient master, joiner;
  ASSERT_NO_FATAL_FAILURE(Pair(master, joiner, "refereed"));
  auto chip = [](TestClient& from, int turnIndex, int cellIndex) {
    from.client.RaiseEvent(7, EventTable{{"turnIndex", turnIndex}, {"cellIndex", cellIndex}}, Receivers::Others);
  };
  auto turn = [](TestClient& from, int next, int cell) {
    from.client.RaiseEvent(2, EventTable{{"currentPlayerIndex", next}, {"cellIndex", cell}}, Receivers::All);
  };
  auto cells = [](const TestClient& c) {
    std::vector<int> found;
    for (const RecordedEvent& e : c.EventsWithCode(7)) {
      found.push_back(std::get<int32_t>(std::get<EventTable>(e.content).at("cellIndex")));
    }
    return found;
  };

  // Events of two senders are not ordered against each other: each turn ends with a marker.
  chip(master, 0, 3);  // before the match starts
  master.client.RaiseEvent(5, std::monostate{}, Receivers::All);
  turn(master, 0, -1);
  ASSERT_NO_FATAL_FAILURE(Sync(master, joiner));
  chip(joiner, 1, 3);  // not the joiner's turn
  ASSERT_NO_FATAL_FAILURE(Sync(joiner, master));
  chip(master, 0, 10);  // column 3, row 1: not where a chip lands
  chip(master, 0, 3);   // legal
  chip(master, 0, 4);   // a second chip in the same turn
  turn(master, 1, 3);
  ASSERT_NO_FATAL_FAILURE(Sync(master, joiner));
  chip(joiner, 1, 3);   // occupied now; the landing cell of column 3 is 10
  chip(joiner, 1, 10);  // legal
  turn(joiner, 0, 10);
  ASSERT_NO_FATAL_FAILURE(Sync(joiner, master));
  chip(master, 0, 45);  // off the board
  chip(master, 0, 6);   // legal: the corner
  ASSERT_NO_FATAL_FAILURE(Sync(master, joiner));
  EXPECT_EQ(cells(joiner), (std::vector<int>{3, 6}));
  EXPECT_EQ(cells(master), (std::vector<int>{10}));

  // After a game over no chip passes; the restart (byte 0: player 0 won) lets its opponent, the
  // joiner, start on an empty board.
  master.client.RaiseEvent(3, EventTable{{"winner", 0}, {"isDraw", false}}, Receivers::All);
  ASSERT_NO_FATAL_FAILURE(Sync(master, joiner));
  chip(joiner, 1, 0);
  ASSERT_NO_FATAL_FAILURE(Sync(joiner, master));
  master.client.RaiseEvent(4, uint8_t{0}, Receivers::All);
  ASSERT_NO_FATAL_FAILURE(Sync(master, joiner));
  chip(joiner, 1, 3);  // legal again: the board was cleared
  ASSERT_NO_FATAL_FAILURE(Sync(joiner, master));
  EXPECT_EQ(cells(master), (std::vector<int>{10, 3}));
  EXPECT_NE(server->LogText().find("dropped event 7"), std::string::npos);

  // Alone in a room (the disguised computer opponent), nothing is judged.
  TestClient alone;
  ASSERT_NO_FATAL_FAILURE(Connect(alone, "alone"));
  ASSERT_TRUE(alone.client.CreateRoom("solo", TwoPlayerRoom()));
  ASSERT_TRUE(PumpUntil({&alone}, [&] { return alone.client.InRoom(); }));
  alone.client.RaiseEvent(7, EventTable{{"turnIndex", 1}, {"cellIndex", 40}}, Receivers::All);
  ASSERT_TRUE(PumpUntil({&alone}, [&] { return !alone.EventsWithCode(7).empty(); }));
}

TEST_F(RealtimeGuardTest, MalformedInputAndFloodsGetRepliesAndLeaveAnotherRoomUndisturbed) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  TestClient ann, bob;
  ASSERT_NO_FATAL_FAILURE(Pair(ann, bob, "calm"));
  Account attacker = LoginAccount(*server, "device-attacker");
  auto failureCodes = [](const RawPeer& raw) {
    std::vector<int> codes;
    for (const protocol::Envelope& e : raw.received) {
      if (e.has_notification() && e.notification().has_operation_failed()) {
        codes.push_back(e.notification().operation_failed().code());
      }
    }
    return codes;
  };

  // Unauthenticated: garbage, an oversized packet, a truncated envelope, a request before Authenticate.
  RawPeer raw;
  ASSERT_TRUE(raw.Connect(attacker));
  raw.Send(std::string("\xff\xfe\xfd garbage \x01\x02", 14));
  raw.Send(std::string(protocol::realtime_limits::MAX_MESSAGE_BYTES + 1, 'x'));
  protocol::Envelope raise = RequestEnvelope();
  raise.mutable_request()->mutable_raise_event()->mutable_content()->set_text(std::string(100, 't'));
  std::string bytes = raise.SerializeAsString();
  raw.Send(bytes.substr(0, bytes.size() / 2));
  protocol::Envelope ping = RequestEnvelope();
  ping.mutable_request()->mutable_ping();
  raw.SendEnvelope(ping);
  protocol::Envelope empty = RequestEnvelope();
  raw.SendEnvelope(empty);  // a request without an operation
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return failureCodes(raw).size() == 5; }, WAIT_MS, {&raw}));
  EXPECT_EQ(failureCodes(raw), (std::vector<int>{Code::BadMessage, Code::BadMessage, Code::BadMessage,
                                                 Code::NotAuthenticated, Code::BadMessage}));

  // Another protocol version is cut.
  RawPeer future;
  ASSERT_TRUE(future.Connect(attacker));
  protocol::Envelope versioned = RequestEnvelope(7);
  versioned.mutable_request()->mutable_ping();
  future.SendEnvelope(versioned);
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return future.disconnected; }, WAIT_MS, {&future}));
  EXPECT_EQ(future.disconnectData, static_cast<uint32_t>(Code::WrongVersion));

  // Datagrams that are not ENet at all.
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(udp, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(attacker.port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  for (int i = 0; i < 200; ++i) {
    std::string junk(static_cast<size_t>(1 + (i * 37) % 1400), static_cast<char>(i));
    sendto(udp, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  close(udp);

  // Authenticated: an event outside a room, then a flood: one RateLimited reply, then the cut.
  TestClient flooder;
  ASSERT_NO_FATAL_FAILURE(Connect(flooder, "flooder"));
  flooder.client.RaiseEvent(7, std::string("nowhere"), Receivers::All);
  ASSERT_TRUE(PumpUntil({&flooder}, [&] { return flooder.HasFailure(Code::NotInRoom); }));
  for (int i = 0; i < 1500; ++i) flooder.client.SendPing();
  ASSERT_TRUE(PumpUntil({&flooder, &ann, &bob}, [&] { return !flooder.disconnects.empty(); }));
  EXPECT_EQ(flooder.disconnects[0].cause, DisconnectCause::RateLimited);
  int rateReplies = 0;
  for (const RecordedFailure& f : flooder.failures) rateReplies += f.code == Code::RateLimited;
  EXPECT_EQ(rateReplies, 1);

  // The calm room never noticed.
  ASSERT_NO_FATAL_FAILURE(Sync(ann, bob));
  ASSERT_NO_FATAL_FAILURE(Sync(bob, ann));
  EXPECT_TRUE(ann.disconnects.empty());
  EXPECT_TRUE(bob.disconnects.empty());
  EXPECT_EQ(ann.client.PlayerCount(), 2);
  TestClient late;
  ASSERT_NO_FATAL_FAILURE(Connect(late, "late"));
  std::string log = server->LogText();
  EXPECT_NE(log.find("bad message"), std::string::npos);
  EXPECT_NE(log.find("rate limit"), std::string::npos);
}

// The server's resident memory in KiB (VmRSS), or -1.
int64_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// Packets far over the largest message are refused at their first fragment instead of being
// reassembled: neither they nor what the connection sends after them reach the service, the server's
// memory stays where it was (four 30 MB attempts once raised it by 130 MB, for good), and a match
// beside goes on.
TEST_F(RealtimeGuardTest, PacketsFarOverTheLargestMessageAreRefusedBeforeTheyAreReassembled) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  TestClient ann, bob;
  ASSERT_NO_FATAL_FAILURE(Pair(ann, bob, "calm"));
  struct Case {
    const char* what;
    size_t bytes;
    int connections;
  };
  const Case cases[] = {{"4 MB", 4u << 20, 1}, {"30 MB from four connections", 30u << 20, 4}};
  int attacker = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = ResidentKiB(server->pid());
    std::vector<std::unique_ptr<RawPeer>> raws;
    for (int i = 0; i < c.connections; ++i) {
      raws.push_back(std::make_unique<RawPeer>());
      ASSERT_TRUE(raws.back()->Connect(LoginAccount(*server, "device-big-" + std::to_string(attacker++))));
      raws.back()->Send(std::string(c.bytes, 'x'));
      protocol::Envelope ping = RequestEnvelope();
      ping.mutable_request()->mutable_ping();
      raws.back()->SendEnvelope(ping);  // answered (NotAuthenticated) only if the big one got through
    }
    // Long enough for the whole of a 4 MB packet to cross loopback when nothing refuses it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
      for (auto& raw : raws) raw->Service();
      PumpFor({&ann, &bob}, 10);
    }
    for (auto& raw : raws) EXPECT_TRUE(raw->received.empty()) << raw->received.size() << " answers";
    const int64_t after = ResidentKiB(server->pid());
    std::printf("%s: server VmRSS %lld KiB before, %lld KiB after\n", c.what, static_cast<long long>(before),
                static_cast<long long>(after));
    EXPECT_LT(after - before, 20 * 1024);
    ASSERT_NO_FATAL_FAILURE(Sync(ann, bob));
  }
}

TEST_F(RealtimeGuardTest, AClientThatStopsReadingIsCutBeforeItsQueueGrowsLarge) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  TestClient ann, bob;
  ASSERT_NO_FATAL_FAILURE(Pair(ann, bob, "reader"));
  bob.client.SetKeepAlive(120);
  PumpFor({&bob, &ann}, 200);
  // Bob is frozen (never serviced) while ann talks to him within the rate limit.
  const size_t count = protocol::realtime_limits::MAX_QUEUED_MESSAGES + 64;
  for (size_t i = 0; i < count && ann.left.empty(); ++i) {
    ann.client.RaiseEvent(60, std::string("are you there?"), Receivers::Others);
    PumpFor({&ann}, 20);
  }
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return !ann.left.empty(); }));
  EXPECT_EQ(ann.left[0], std::make_pair(2, true));
  EXPECT_TRUE(ann.failures.empty());
  EXPECT_NE(server->LogText().find("does not read"), std::string::npos);
  ASSERT_TRUE(PumpUntil({&bob}, [&] { return !bob.disconnects.empty(); }));
  EXPECT_EQ(bob.disconnects[0].cause, DisconnectCause::SlowClient);
}

TEST_F(RealtimeGuardTest, AStopTellsTheConnectedClientsAndExitsCleanly) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  TestClient ann, bob;
  ASSERT_NO_FATAL_FAILURE(Pair(ann, bob, "closing"));
  std::thread stopper([&] { EXPECT_EQ(server->Stop(), 0); });
  bool told = PumpUntil({&ann, &bob}, [&] { return !ann.disconnects.empty() && !bob.disconnects.empty(); });
  stopper.join();
  ASSERT_TRUE(told);
  EXPECT_EQ(ann.disconnects[0].cause, DisconnectCause::ServerShutdown);
  EXPECT_EQ(bob.disconnects[0].code, Code::ServerShutdown);
}

TEST_F(RealtimeGuardTest, AConnectionThatNeverAuthenticatesIsCut) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  RawPeer silent;
  ASSERT_TRUE(silent.Connect(LoginAccount(*server, "device-silent")));
  ASSERT_TRUE(PumpUntil({}, [&] { return silent.disconnected; },
                        protocol::realtime_limits::AUTHENTICATE_TIMEOUT_MS + WAIT_MS, {&silent}));
  EXPECT_EQ(silent.disconnectData, static_cast<uint32_t>(Code::AuthenticationTimeout));
}

TEST(RealtimeCommandLine, TheOptionsAreDocumentedCheckedAndNamedInTheLoginAnswer) {
  auto run = ServerProcess::RunCommand;
  std::string help;
  ASSERT_EQ(run({"--help"}, &help), 0);
  for (const char* option : {"--realtime HOST:PORT", "--realtime-public HOST[:PORT]", "--max-ccu N", "32757"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  const std::vector<std::vector<std::string>> refused = {
      {"--realtime", "127.0.0.1"}, {"--realtime", "127.0.0.1:70000"}, {"--realtime", ":7351"},
      {"--realtime-public", "host:0"}, {"--max-ccu", "-1"}, {"--max-ccu", "many"}};
  for (const auto& args : refused) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::string ignored;
    EXPECT_EQ(run(args, &ignored), 2);
  }

  struct Case {
    std::vector<std::string> args;
    std::string address;  // empty: no field
  };
  const Case cases[] = {{{"--realtime", "off"}, ""},
                        {{"--realtime-public", "game.example.org:9000"}, "game.example.org:9000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ServerProcess server({.dbPath = "", .extraArgs = c.args});
    ASSERT_TRUE(server.Start()) << server.LogText();
    JsonReply login = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "d"}});
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.body.value("realtimeAddress", ""), c.address);
    EXPECT_EQ(login.body.contains("realtimeAddress"), !c.address.empty());
  }
}

// Login answers given before their clients connect (a burst) name different hosts: each answer holds
// a place on its host until the client comes, so no host is handed more clients than it fits.
TEST(RealtimeHostsTest, ABurstOfLoginsBeforeAnyConnectSpreadsOverTheHosts) {
  ServerProcess server({.dbPath = "", .extraArgs = {"--login-limit", "0", "--account-limit", "0"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  std::map<int, int> perPort;
  for (int i = 0; i < 80; ++i) ++perPort[LoginAccount(server, "burst-" + std::to_string(i)).port];
  int busiest = 0;
  for (const auto& [port, logins] : perPort) busiest = std::max(busiest, logins);
  EXPECT_GE(perPort.size(), 40u);  // every one of the default 40 hosts
  EXPECT_LE(busiest, 2);
}

}  // namespace
}  // namespace fourinarow
