// Matches across server nodes that share one PostgreSQL database and one Redis: a random join on one
// node finds the oldest waiting room of another, the game's client library follows to that node by
// itself and the match is played to its end there; a private room is joined by name from another
// node, also the moment its creator is told it exists; a node killed mid-match cuts its own players only,
// while its rooms leave the directory; and a node draining on SIGTERM sends a random search to another
// node and keeps its own waiting rooms out of the random queue while its match plays to its end.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "../realtime/RealtimeTestSupport.h"
#include "protocol/RealtimeCodes.h"
#include "support/MetricsText.h"
#include "support/PgCluster.h"
#include "support/RedisServer.h"
#include "support/SlowTcpProxy.h"

namespace fourinarow::testing {
namespace {
namespace Code = protocol::RealtimeCode;
using realtime::EventTable;
using realtime::Receivers;

const std::map<std::string, std::string> RANDOM = {{"GameMode", "OnlineRandom"}};

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ClusterMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    redis = RedisServer::Start();
    if (!redis) GTEST_SKIP() << RedisServer::UnavailableReason();
    if (!PgCluster::Shared()) GTEST_SKIP() << PgCluster::UnavailableReason();
    database = std::make_unique<PgDatabase>(*PgCluster::Shared());
  }

  void TearDown() override {
    for (auto& node : nodes) {
      if (node->running()) {
        EXPECT_EQ(node->Stop(), 0) << node->LogText();
      }
    }
  }

  // `redisUrl`: where this node finds Redis when not directly (a proxy in front of it).
  ServerProcess& StartNode(int id, const std::string& redisUrl = "") {
    nodes.push_back(std::make_unique<ServerProcess>(ServerProcessOptions{
        .dbPath = database->url(),
        .extraArgs = {"--node-id", std::to_string(id), "--redis", redisUrl.empty() ? redis->Url() : redisUrl}}));
    EXPECT_TRUE(nodes.back()->Start()) << nodes.back()->LogText();
    return *nodes.back();
  }

  // `host` waits in a random room of its node (after the random join found nothing); `guest`, on
  // another node, random-joins it.
  void PairAcross(TestClient& host, const Account& hostAccount, TestClient& guest, const Account& guestAccount) {
    ASSERT_TRUE(host.ConnectAndWait(hostAccount));
    host.client.JoinRandomRoom(RANDOM, 2);
    ASSERT_TRUE(PumpUntil({&host}, [&] { return host.HasFailure(Code::NoRandomMatchFound); }));
    host.client.CreateRoom("", TwoPlayerRoom());
    ASSERT_TRUE(PumpUntil({&host}, [&] { return host.client.InRoom(); }));

    ASSERT_TRUE(guest.ConnectAndWait(guestAccount));
    guest.client.JoinRandomRoom(RANDOM, 2);
    ASSERT_TRUE(PumpUntil({&host, &guest}, [&] { return guest.client.InRoom() && !host.entered.empty(); }))
        << "failures: " << guest.failures.size();
    EXPECT_TRUE(guest.failures.empty()) << "the move to the other node is not a failure";
    EXPECT_EQ(guest.joinedRooms[0].name, host.joinedRooms[0].name);
    EXPECT_EQ(guest.lobbyJoins, 1) << "the lobby of the node it moved to stays out of the game's sight";
    EXPECT_EQ(guest.lobbyLefts, 1) << "as for a random join on one node: left the lobby, entered the room";
  }

  // The master (player 0) drops in column 0, the guest in column 1, until four in column 0 win.
  void PlayToTheEnd(TestClient& master, TestClient& guest) {
    auto move = [](TestClient& from, TestClient& to, int turnIndex, int cell, int next) {
      size_t turns = to.EventsWithCode(2).size();
      from.client.RaiseEvent(7, EventTable{{"turnIndex", turnIndex}, {"cellIndex", cell}}, Receivers::Others);
      from.client.RaiseEvent(2, EventTable{{"currentPlayerIndex", next}, {"cellIndex", cell}}, Receivers::All);
      return PumpUntil({&from, &to}, [&] { return to.EventsWithCode(2).size() > turns; });
    };
    master.client.RaiseEvent(5, std::monostate{}, Receivers::All);
    ASSERT_TRUE(PumpUntil({&master, &guest}, [&] { return !guest.EventsWithCode(5).empty(); }));
    for (int row = 0; row < 3; ++row) {
      ASSERT_TRUE(move(master, guest, 0, row * 7, 1));
      ASSERT_TRUE(move(guest, master, 1, row * 7 + 1, 0));
    }
    master.client.RaiseEvent(7, EventTable{{"turnIndex", 0}, {"cellIndex", 21}}, Receivers::Others);
    master.client.RaiseEvent(3, EventTable{{"winner", 0}, {"isDraw", false}}, Receivers::All);
    ASSERT_TRUE(PumpUntil({&master, &guest}, [&] { return !guest.EventsWithCode(3).empty(); }));
    std::vector<int> landed;
    for (const RecordedEvent& e : guest.EventsWithCode(7)) {
      landed.push_back(std::get<int32_t>(std::get<EventTable>(e.content).at("cellIndex")));
    }
    EXPECT_EQ(landed, (std::vector<int>{0, 7, 14, 21})) << "every chip passed the referee";
    EXPECT_EQ(master.EventsWithCode(7).size(), 3u);
  }

  std::unique_ptr<RedisServer> redis;
  std::unique_ptr<PgDatabase> database;
  std::vector<std::unique_ptr<ServerProcess>> nodes;
};

TEST_F(ClusterMatchTest, PlayersOfTwoNodesAreMatchedAndPlayTheirMatchToItsEnd) {
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  Account ann = LoginAccount(one, "match-ann");
  Account bob = LoginAccount(two, "match-bob");
  ASSERT_NE(ann.port, bob.port);
  TestClient a, b;
  ASSERT_NO_FATAL_FAILURE(PairAcross(a, ann, b, bob));
  EXPECT_EQ(b.client.RoomName(), a.client.RoomName());
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(a, b));

  // The full room has left the random queue: a third player waits alone.
  Account cid = LoginAccount(two, "match-cid");
  TestClient c;
  ASSERT_TRUE(c.ConnectAndWait(cid));
  c.client.JoinRandomRoom(RANDOM, 2);
  ASSERT_TRUE(PumpUntil({&a, &b, &c}, [&] { return !c.failures.empty(); }));
  EXPECT_EQ(c.failures[0].code, Code::NoRandomMatchFound);
  EXPECT_EQ(c.failures[0].operation, realtime::Operation::JoinRandomRoom);
}

// A player who followed a room to another node goes back to its own for the next random search, so
// that its next room is made there: without it, every player ends up on the node the first moves went
// to. The game sees nothing of the trip (no second connection, no extra lobby).
TEST_F(ClusterMatchTest, APlayerWhoFollowedARoomElsewhereSearchesFromItsOwnNodeAgain) {
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  Account ann = LoginAccount(one, "home-ann");
  Account bob = LoginAccount(two, "home-bob");
  TestClient a, b;
  ASSERT_NO_FATAL_FAILURE(PairAcross(a, ann, b, bob));  // Bob followed Ann's room to node one
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(a, b));
  b.client.LeaveRoom();
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.InLobby(); }));
  const int lobbyJoins = b.lobbyJoins;

  ASSERT_TRUE(b.client.JoinRandomRoom(RANDOM, 2));
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.HasFailure(Code::NoRandomMatchFound); }));
  EXPECT_EQ(b.lobbyJoins, lobbyJoins) << "the home node's lobby stays out of the game's sight";
  EXPECT_TRUE(b.disconnects.empty());
  b.client.CreateRoom("", TwoPlayerRoom());
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.InRoom(); }));

  // Bob's new room is on node two: a player of node two finds it there without moving, and the
  // directory names node two for it.
  // Bob's new room is listed by node two (its name, drawn by the server, needs no escaping).
  const std::string scan = redis->Cli("--scan --pattern fourinarow:room:*");
  std::istringstream keys(scan);
  std::string entry;
  const std::string suffix = ":" + b.client.RoomName();
  for (std::string key; std::getline(keys, key);) {
    if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) {
      entry = redis->Cli("GET " + key);
    }
  }
  EXPECT_NE(entry.find("\"node\":2"), std::string::npos) << b.client.RoomName() << " in " << scan << ": " << entry;
}

TEST_F(ClusterMatchTest, APlaceClaimedByAPlayerWhoNeverComesIsOfferedAgain) {
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  TestClient host;
  ASSERT_TRUE(host.ConnectAndWait(LoginAccount(one, "claim-host")));
  host.client.CreateRoom("", TwoPlayerRoom());
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.client.InRoom(); }));

  // A client on node 2 that is sent to node 1 and never goes there (a bare protocol client).
  Account ghost = LoginAccount(two, "claim-ghost");
  RawPeer raw;
  ASSERT_TRUE(raw.Connect(ghost));
  protocol::Envelope auth = RequestEnvelope();
  auth.mutable_request()->set_request_id(1);
  auth.mutable_request()->mutable_authenticate()->set_application_id(APP_ID);
  auth.mutable_request()->mutable_authenticate()->set_app_version("1");
  auth.mutable_request()->mutable_authenticate()->set_session_ticket(ghost.ticket);
  raw.SendEnvelope(auth);
  ASSERT_TRUE(PumpUntil({&host}, [&] {
    return std::any_of(raw.received.begin(), raw.received.end(),
                       [](const protocol::Envelope& e) { return e.has_reply() && e.reply().has_authenticated(); });
  }, WAIT_MS, {&raw}));
  protocol::Envelope join = RequestEnvelope();
  join.mutable_request()->set_request_id(2);
  (*join.mutable_request()->mutable_join_random_room()->mutable_expected_properties())["GameMode"] = "OnlineRandom";
  join.mutable_request()->mutable_join_random_room()->set_max_players(2);
  raw.SendEnvelope(join);
  auto sentAway = [&] {
    for (const protocol::Envelope& e : raw.received) {
      if (e.has_notification() && e.notification().has_operation_failed() &&
          e.notification().operation_failed().code() == Code::RoomOnOtherNode) {
        return e.notification().operation_failed().room_name() == host.client.RoomName();
      }
    }
    return false;
  };
  ASSERT_TRUE(PumpUntil({&host}, sentAway, WAIT_MS, {&raw}));

  // The next player of node 2 still gets the room, once the host's node has put it back.
  TestClient guest;
  ASSERT_TRUE(guest.ConnectAndWait(LoginAccount(two, "claim-guest")));
  // Until then its random joins find nothing: it asks again, as a game would after a while.
  for (int attempt = 0; attempt < 20 && !guest.client.InRoom(); ++attempt) {
    guest.failures.clear();
    guest.client.JoinRandomRoom(RANDOM, 2);
    ASSERT_TRUE(PumpUntil({&host, &guest}, [&] { return guest.client.InRoom() || !guest.failures.empty(); }, WAIT_MS,
                          {&raw}));
    if (!guest.client.InRoom()) PumpFor({&host, &guest}, 250, {&raw});
  }
  ASSERT_TRUE(guest.client.InRoom());
  EXPECT_EQ(guest.client.RoomName(), host.client.RoomName());
}

TEST_F(ClusterMatchTest, APrivateRoomIsJoinedByNameFromAnotherNode) {
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  Account ann = LoginAccount(one, "private-ann");
  Account bob = LoginAccount(two, "private-bob");
  TestClient a, b;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  realtime::RoomOptions hidden = TwoPlayerRoom("OnlinePrivate");
  hidden.visible = false;
  a.client.CreateRoom("challenge-4711", hidden);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.client.InRoom(); }));

  ASSERT_TRUE(b.ConnectAndWait(bob));
  b.client.JoinRandomRoom({{"GameMode", "OnlinePrivate"}}, 2);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return !b.failures.empty(); }));
  EXPECT_EQ(b.failures[0].code, Code::NoRandomMatchFound) << "a hidden room is not for random joins";
  b.client.JoinRoom("no-such-room");
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.failures.size() == 2; }));
  EXPECT_EQ(b.failures[1].code, Code::RoomDoesNotExist);
  b.client.JoinRoom("challenge-4711");
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.InRoom() && !a.entered.empty(); }));
  EXPECT_EQ(b.client.RoomName(), "challenge-4711");
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(a, b));
}

// The creator's answer waits until the directory holds the room, so a friend told the name that very
// moment finds it through any node. Node one's Redis is 100 ms away (a proxy delays what it sends):
// before, its creators heard of their rooms while the listing was still on its way, and every join
// through node two missed ("no room of that name").
TEST_F(ClusterMatchTest, APrivateRoomIsFoundThroughAnotherNodeTheMomentItsCreatorHearsOfIt) {
  SlowTcpProxy farRedis(redis->port(), std::chrono::milliseconds(100));
  ASSERT_TRUE(farRedis.Start());
  ServerProcess& one = StartNode(1, "redis://127.0.0.1:" + std::to_string(farRedis.port()));
  ServerProcess& two = StartNode(2);
  Account ann = LoginAccount(one, "instant-ann");
  Account bob = LoginAccount(two, "instant-bob");
  ASSERT_NE(ann.port, bob.port);
  realtime::RoomOptions hidden = TwoPlayerRoom("OnlinePrivate");
  hidden.visible = false;
  constexpr int ROUNDS = 10;
  int misses = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    // Fresh connections each time: a friend who followed a room to node one would stay there.
    TestClient creator, friendOnTwo;
    ASSERT_TRUE(creator.ConnectAndWait(ann));
    ASSERT_TRUE(friendOnTwo.ConnectAndWait(bob));
    const std::string name = "instant-" + std::to_string(round);
    creator.client.CreateRoom(name, hidden);
    ASSERT_TRUE(PumpUntil({&creator}, [&] { return creator.client.InRoom(); })) << "round " << round;
    friendOnTwo.client.JoinRoom(name);
    ASSERT_TRUE(PumpUntil({&creator, &friendOnTwo},
                          [&] { return friendOnTwo.client.InRoom() || !friendOnTwo.failures.empty(); }));
    if (!friendOnTwo.client.InRoom()) ++misses;
  }
  EXPECT_EQ(misses, 0) << "of " << ROUNDS << " joins through the other node";
}

// Room names hold what the client chose (spaces, ':', glob characters, UTF-8); in Redis every key is
// printable and each room is still found by name and through the random queue from the other node.
TEST_F(ClusterMatchTest, RoomsWithAnyNameAreFoundAcrossNodesUnderPrintableKeys) {
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  const std::string waiting = "Ann's room: 1 \xC3\xA9*";
  const std::string hidden = "[private] a:b %41";
  TestClient host, challenger, randomGuest, invitee;
  ASSERT_TRUE(host.ConnectAndWait(LoginAccount(one, "names-host")));
  host.client.CreateRoom(waiting, TwoPlayerRoom());
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.client.InRoom(); }));
  ASSERT_TRUE(challenger.ConnectAndWait(LoginAccount(one, "names-challenger")));
  realtime::RoomOptions invisible = TwoPlayerRoom("OnlinePrivate");
  invisible.visible = false;
  challenger.client.CreateRoom(hidden, invisible);
  ASSERT_TRUE(PumpUntil({&host, &challenger}, [&] { return challenger.client.InRoom(); }));

  const std::string keys = redis->Cli("--scan");
  std::istringstream lines(keys);
  int roomKeys = 0;
  for (std::string key; std::getline(lines, key);) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](unsigned char c) { return c > 0x20 && c < 0x7F; }));
    if (key.rfind("fourinarow:room:", 0) == 0) ++roomKeys;
  }
  EXPECT_EQ(roomKeys, 2) << keys;
  EXPECT_NE(keys.find(":Ann's%20room%3A%201%20%C3%A9%2A"), std::string::npos) << keys;
  EXPECT_NE(keys.find(":%5Bprivate%5D%20a%3Ab%20%2541"), std::string::npos) << keys;

  ASSERT_TRUE(randomGuest.ConnectAndWait(LoginAccount(two, "names-guest")));
  randomGuest.client.JoinRandomRoom(RANDOM, 2);
  ASSERT_TRUE(PumpUntil({&host, &challenger, &randomGuest}, [&] { return randomGuest.client.InRoom(); }))
      << "failures: " << randomGuest.failures.size();
  EXPECT_EQ(randomGuest.client.RoomName(), waiting) << "the queue's escaped name comes back as the room's";
  ASSERT_TRUE(invitee.ConnectAndWait(LoginAccount(two, "names-invitee")));
  invitee.client.JoinRoom(hidden);
  ASSERT_TRUE(PumpUntil({&host, &challenger, &invitee}, [&] { return invitee.client.InRoom(); }))
      << "failures: " << invitee.failures.size();
  EXPECT_EQ(invitee.client.RoomName(), hidden);
}

TEST_F(ClusterMatchTest, ANodeKilledMidMatchCutsItsOwnPlayersOnly) {
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  // Ann's room is on node 1 (Bob follows her there), Cid's on node 2 (Dan follows him there).
  TestClient a, b, c, d;
  for (TestClient* client : {&a, &b, &c, &d}) client->client.SetKeepAlive(2);
  ASSERT_NO_FATAL_FAILURE(PairAcross(a, LoginAccount(one, "kill-ann"), b, LoginAccount(two, "kill-bob")));
  ASSERT_NO_FATAL_FAILURE(PairAcross(c, LoginAccount(two, "kill-cid"), d, LoginAccount(one, "kill-dan")));
  std::string doomed = a.client.RoomName();
  a.client.RaiseEvent(5, std::monostate{}, Receivers::All);
  c.client.RaiseEvent(5, std::monostate{}, Receivers::All);
  ASSERT_TRUE(PumpUntil({&a, &b, &c, &d}, [&] { return !b.EventsWithCode(5).empty() && !d.EventsWithCode(5).empty(); }));

  one.Kill();
  ASSERT_TRUE(PumpUntil({&a, &b, &c, &d}, [&] { return !a.disconnects.empty() && !b.disconnects.empty(); }, 15000));
  EXPECT_TRUE(c.disconnects.empty());
  EXPECT_TRUE(d.disconnects.empty());
  EXPECT_TRUE(c.client.InRoom());
  // The match on node 2 goes on to its end (the start event was sent already).
  c.events.clear();
  d.events.clear();
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(c, d));

  // Node 1's heartbeat and rooms run out; node 2's stay.
  EXPECT_TRUE(WaitFor([&] { return redis->Cli("EXISTS fourinarow:node:1") == "0"; }, 8000));
  EXPECT_TRUE(WaitFor([&] { return redis->Cli("KEYS 'fourinarow:room:*" + doomed + "'").empty(); }, 8000));
  EXPECT_EQ(redis->Cli("EXISTS fourinarow:node:2"), "1");
  EXPECT_NE(redis->Cli("KEYS 'fourinarow:room:*" + c.client.RoomName() + "'"), "");
}

TEST_F(ClusterMatchTest, ADrainingNodeSendsNewPlayersElsewhereAndLetsItsMatchEnd) {
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  // Node 1: Ann and Bob mid-match, Dan waiting alone in a random room, Fay in the lobby. Node 2: Cid
  // waiting in a random room (which Fay's search from node 1 would not find: it is node 2's).
  TestClient a, b, c, d, e, f;
  const Account ann = LoginAccount(one, "drain-ann");
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(LoginAccount(one, "drain-bob")));
  a.client.CreateRoom("drain-match", TwoPlayerRoom("OnlinePrivate"));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.client.InRoom(); }));
  b.client.JoinRoom("drain-match");
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.client.InRoom() && !a.entered.empty(); }));
  a.client.RaiseEvent(5, std::monostate{}, Receivers::All);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return !b.EventsWithCode(5).empty(); }));
  ASSERT_TRUE(d.ConnectAndWait(LoginAccount(one, "drain-dan")));
  d.client.CreateRoom("", TwoPlayerRoom());
  ASSERT_TRUE(PumpUntil({&d}, [&] { return d.client.InRoom(); }));
  ASSERT_TRUE(c.ConnectAndWait(LoginAccount(two, "drain-cid")));
  c.client.CreateRoom("", TwoPlayerRoom());
  ASSERT_TRUE(PumpUntil({&c}, [&] { return c.client.InRoom(); }));
  ASSERT_TRUE(f.ConnectAndWait(LoginAccount(one, "drain-fay")));

  ASSERT_TRUE(one.Signal(SIGTERM));
  TextReply ready;
  ASSERT_TRUE(PumpUntil({&a, &b, &c, &d, &f}, [&] {
    ready = GetText(one.port(), "/readyz");
    return ready.status == 503;
  })) << one.LogText();
  EXPECT_NE(ready.body.find("draining"), std::string::npos) << ready.body;
  EXPECT_EQ(GetText(two.port(), "/readyz").status, 200);

  // Fay's random search on node 1 is sent to Cid's room on node 2 (not to Dan's, here); a new room
  // on node 1 is refused.
  f.client.CreateRoom("", TwoPlayerRoom());
  ASSERT_TRUE(PumpUntil({&a, &b, &f}, [&] { return f.HasFailure(Code::NodeDraining); })) << one.LogText();
  f.client.JoinRandomRoom(RANDOM, 2);
  ASSERT_TRUE(PumpUntil({&a, &b, &c, &f}, [&] { return f.client.InRoom() && !c.entered.empty(); }))
      << one.LogText() << two.LogText();
  EXPECT_EQ(f.client.RoomName(), c.client.RoomName());
  // A search on node 2 finds no room: Dan's left the random queue with the drain.
  ASSERT_TRUE(e.ConnectAndWait(LoginAccount(two, "drain-eve")));
  e.client.JoinRandomRoom(RANDOM, 2);
  ASSERT_TRUE(PumpUntil({&a, &b, &e}, [&] { return !e.failures.empty() || e.client.InRoom(); }));
  EXPECT_FALSE(e.client.InRoom()) << "sent to " << e.client.RoomName() << " (Dan's is " << d.client.RoomName() << ")";
  EXPECT_TRUE(e.HasFailure(Code::NoRandomMatchFound));

  // Ann and Bob's match ends on the draining node; then it stops, and node 2 plays on.
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(a, b));
  ASSERT_TRUE(PumpUntil({&a, &b, &d, &e}, [&] {
    return !a.disconnects.empty() && !b.disconnects.empty() && !d.disconnects.empty();
  })) << one.LogText();
  EXPECT_EQ(a.disconnects.back().code, Code::ServerShutdown);
  ASSERT_TRUE(one.WaitForExit(10000)) << one.LogText();
  EXPECT_EQ(one.lastExitStatus(), 0) << one.LogText();
  EXPECT_TRUE(c.disconnects.empty());
  EXPECT_TRUE(e.disconnects.empty()) << "Eve was sent to the stopping node";
  EXPECT_TRUE(f.disconnects.empty());
  EXPECT_TRUE(f.client.InRoom());
}

}  // namespace
}  // namespace fourinarow::testing
