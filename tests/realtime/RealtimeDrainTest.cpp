// A node stopping with matches under way, black box: the first SIGTERM makes it not ready at once and
// takes no new rooms while the running match plays on to its end, then the node exits 0; a match that
// does not end within --drain-seconds is cut with the usual shutdown notice; a second stop signal
// stops at once; a node with no running match stops at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "RealtimeTestSupport.h"
#include "protocol/RealtimeCodes.h"
#include "support/MetricsText.h"

namespace fourinarow {
namespace {
using namespace fourinarow::testing;
using realtime::DisconnectCause;
using realtime::EventContent;
using realtime::EventTable;
using realtime::Receivers;
namespace Code = protocol::RealtimeCode;

// One event of a match: from the master (player 0) or the joiner (player 1).
struct Step {
  bool fromMaster;
  uint8_t code;
  EventContent content;
};

Step Chip(bool fromMaster, int cell) {
  return {fromMaster, 7, EventTable{{"turnIndex", fromMaster ? 0 : 1}, {"cellIndex", cell}}};
}
Step Turn(bool fromMaster, int next) {
  return {fromMaster, 2, EventTable{{"currentPlayerIndex", next}, {"cellIndex", 0}}};
}

// The master stacks column 0, the joiner column 1: the master's fourth chip wins.
std::vector<Step> OpeningSteps() {
  return {{true, 5, std::monostate{}}, Turn(true, 0), Chip(true, 0), Turn(true, 1), Chip(false, 1), Turn(false, 0)};
}
std::vector<Step> ClosingSteps() {
  return {Chip(true, 7),  Turn(true, 1),  Chip(false, 8), Turn(false, 0), Chip(true, 14), Turn(true, 1),
          Chip(false, 15), Turn(false, 0), Chip(true, 21),
          {true, 3, EventTable{{"winner", 0}, {"isDraw", false}}}};
}

class RealtimeDrainTest : public ::testing::Test {
 protected:
  void StartServer(std::vector<std::string> args) {
    server = std::make_unique<ServerProcess>(ServerProcessOptions{.dbPath = "", .extraArgs = std::move(args)});
    ASSERT_TRUE(server->Start()) << server->LogText();
    ASSERT_TRUE(master.ConnectAndWait(LoginAccount(*server, "drain-master"), "1", "master")) << server->LogText();
    ASSERT_TRUE(joiner.ConnectAndWait(LoginAccount(*server, "drain-joiner"), "1", "joiner")) << server->LogText();
    ASSERT_TRUE(master.client.CreateRoom("drain-room", TwoPlayerRoom()));
    ASSERT_TRUE(PumpUntil({&master}, [&] { return master.client.InRoom(); }));
    ASSERT_TRUE(joiner.client.JoinRoom("drain-room"));
    ASSERT_TRUE(PumpUntil({&master, &joiner}, [&] { return joiner.client.InRoom() && !master.entered.empty(); }));
  }

  // Sends each step and waits until the other player has it (the two senders' events are not ordered
  // against each other otherwise).
  void Play(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      TestClient& sender = step.fromMaster ? master : joiner;
      TestClient& receiver = step.fromMaster ? joiner : master;
      const size_t before = receiver.events.size();
      ASSERT_TRUE(sender.client.RaiseEvent(step.code, step.content, Receivers::Others));
      ASSERT_TRUE(PumpUntil({&master, &joiner}, [&] { return receiver.events.size() == before + 1; }))
          << "event " << int{step.code} << " did not arrive\n" << server->LogText();
    }
  }

  // SIGTERM, then waits (servicing the clients) for /readyz to say the node is draining.
  void SigtermAndSeeDraining() {
    ASSERT_TRUE(server->Signal(SIGTERM));
    TextReply ready;
    ASSERT_TRUE(PumpUntil({&master, &joiner}, [&] {
      ready = GetText(server->port(), "/readyz");
      return ready.status == 503;
    })) << ready.status << " " << ready.body << server->LogText();
    EXPECT_NE(ready.body.find("draining"), std::string::npos) << ready.body;
  }

  static bool CutByShutdown(const TestClient& client) {
    return !client.disconnects.empty() && client.disconnects.back().cause == DisconnectCause::ServerShutdown &&
           client.disconnects.back().code == Code::ServerShutdown;
  }

  size_t Chips(const TestClient& client) const { return client.EventsWithCode(7).size(); }

  // NOTE: the clients go before the server (declared after it).
  std::unique_ptr<ServerProcess> server;
  TestClient master, joiner;
};

TEST_F(RealtimeDrainTest, TheRunningMatchPlaysToItsEndWhileNewRoomsAreRefusedThenTheNodeExits) {
  ASSERT_NO_FATAL_FAILURE(StartServer({}));
  // A player in the lobby before the stop; another logs in during the drain (the HTTP side still answers).
  TestClient early;
  ASSERT_TRUE(early.ConnectAndWait(LoginAccount(*server, "drain-early"), "1", "early"));
  ASSERT_NO_FATAL_FAILURE(Play(OpeningSteps()));
  ASSERT_NO_FATAL_FAILURE(SigtermAndSeeDraining());
  const Account lateAccount = LoginAccount(*server, "drain-late");
  ASSERT_FALSE(lateAccount.ticket.empty()) << "a login during the drain";
  TestClient late;
  ASSERT_TRUE(late.ConnectAndWait(lateAccount, "1", "late")) << server->LogText();

  // Alone, the node has no other node to send them to: no random match, no new room, no joining a
  // room of this node.
  struct Attempt {
    const char* what;
    TestClient* client;
    std::function<bool()> send;
    int code;
  };
  const std::vector<Attempt> attempts = {
      {"create a room", &early, [&] { return early.client.CreateRoom("drain-new", TwoPlayerRoom()); },
       Code::NodeDraining},
      {"random search", &late, [&] { return late.client.JoinRandomRoom({}, 2); }, Code::NoRandomMatchFound},
      {"create a private room", &late,
       [&] { return late.client.CreateRoom("", TwoPlayerRoom("OnlinePrivate")); }, Code::NodeDraining},
      {"join a room of this node", &early, [&] { return early.client.JoinRoom("drain-room"); },
       Code::NodeDraining},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    const size_t before = attempt.client->failures.size();
    ASSERT_TRUE(attempt.send());
    ASSERT_TRUE(PumpUntil({attempt.client, &master, &joiner},
                          [&] { return attempt.client->failures.size() == before + 1; }))
        << server->LogText();
    EXPECT_EQ(attempt.client->failures.back().code, attempt.code);
    EXPECT_FALSE(attempt.client->client.InRoom());
  }

  // The match goes on to its end, every chip and the game over reaching both players.
  ASSERT_NO_FATAL_FAILURE(Play(ClosingSteps()));
  EXPECT_EQ(Chips(master), 3u);  // the joiner's
  EXPECT_EQ(Chips(joiner), 4u);  // the master's, the winning one last
  EXPECT_EQ(joiner.EventsWithCode(3).size(), 1u);
  // Then the node stops by itself, telling everybody as on any stop.
  ASSERT_TRUE(PumpUntil({&master, &joiner, &early, &late}, [&] {
    return CutByShutdown(master) && CutByShutdown(joiner) && CutByShutdown(early) && CutByShutdown(late);
  })) << server->LogText();
  ASSERT_TRUE(server->WaitForExit(10000)) << server->LogText();
  EXPECT_EQ(server->lastExitStatus(), 0) << server->LogText();
  EXPECT_NE(server->LogText().find("drained"), std::string::npos) << server->LogText();
}

TEST_F(RealtimeDrainTest, AMatchThatOutlastsTheDrainTimeIsCutWithTheShutdownCause) {
  ASSERT_NO_FATAL_FAILURE(StartServer({"--drain-seconds", "2"}));
  ASSERT_NO_FATAL_FAILURE(Play(OpeningSteps()));
  ASSERT_NO_FATAL_FAILURE(SigtermAndSeeDraining());
  // Still playing during the drain...
  ASSERT_NO_FATAL_FAILURE(Play({Chip(true, 7), Turn(true, 1)}));
  EXPECT_FALSE(CutByShutdown(master));
  // ...until the drain time is over.
  ASSERT_TRUE(PumpUntil({&master, &joiner}, [&] { return CutByShutdown(master) && CutByShutdown(joiner); }, 10000))
      << server->LogText();
  ASSERT_TRUE(server->WaitForExit(10000)) << server->LogText();
  EXPECT_EQ(server->lastExitStatus(), 0) << server->LogText();
  EXPECT_NE(server->LogText().find("drain time over with 1 matches running"), std::string::npos)
      << server->LogText();
}

// The second signal, by row; with the default drain time of a minute the exit can only come from it.
class RealtimeDrainSecondSignalTest : public RealtimeDrainTest, public ::testing::WithParamInterface<int> {};

TEST_P(RealtimeDrainSecondSignalTest, EndsTheDrainAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartServer({}));
  ASSERT_NO_FATAL_FAILURE(Play(OpeningSteps()));
  ASSERT_NO_FATAL_FAILURE(SigtermAndSeeDraining());
  ASSERT_TRUE(server->Signal(GetParam()));
  ASSERT_TRUE(PumpUntil({&master, &joiner}, [&] { return CutByShutdown(master) && CutByShutdown(joiner); }))
      << server->LogText();
  ASSERT_TRUE(server->WaitForExit(10000)) << server->LogText();
  EXPECT_EQ(server->lastExitStatus(), 0);
  EXPECT_NE(server->LogText().find("stopping at once on a second"), std::string::npos) << server->LogText();
}

INSTANTIATE_TEST_SUITE_P(Signals, RealtimeDrainSecondSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

// Nothing to wait for: the node stops as it did before draining existed, well inside the drain time.
struct IdleCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

std::vector<Step> WholeMatch() {
  std::vector<Step> whole = OpeningSteps();
  for (Step& step : ClosingSteps()) whole.push_back(std::move(step));
  return whole;
}

class RealtimeDrainIdleTest : public RealtimeDrainTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(RealtimeDrainIdleTest, ANodeWithNoMatchUnderWayStopsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartServer({"--drain-seconds", "600"}));
  ASSERT_NO_FATAL_FAILURE(Play(GetParam().steps));
  ASSERT_TRUE(server->Signal(SIGTERM));
  ASSERT_TRUE(server->WaitForExit(8000)) << server->LogText();
  EXPECT_EQ(server->lastExitStatus(), 0);
  EXPECT_TRUE(PumpUntil({&master, &joiner}, [&] { return CutByShutdown(master) && CutByShutdown(joiner); }));
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, RealtimeDrainIdleTest,
    ::testing::Values(IdleCase{"NoMatchStarted", {}}, IdleCase{"MatchEnded", WholeMatch()},
                      IdleCase{"MatchGivenUp",
                               {{true, 5, std::monostate{}}, {true, 3, EventTable{{"winner", 1}, {"isDraw", false}}}}}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fourinarow
