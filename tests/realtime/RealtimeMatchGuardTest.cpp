// A running match that a hostile player cannot bend, black box: each row plays a match between two
// real clients in a room of its own, with a double move or an event that would end, wipe or restart the
// match among the honest ones, and checks, event by event, what the other player received: the hostile
// event is dropped and the legal chip after it arrives. One row is an honest match to its end and the
// next one, which pass whole, with the loser's false claim of the win dropped between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RealtimeTestSupport.h"

namespace fourinarow {
namespace {
using namespace fourinarow::testing;
using realtime::EventContent;
using realtime::EventTable;
using realtime::Receivers;

constexpr uint8_t MARKER = 200;

// One event of the match: who sends it, and whether the other player must receive it.
struct Step {
  bool fromMaster;
  uint8_t code;
  EventContent content;
  bool delivered = true;
};

Step Chip(bool fromMaster, int cell, bool delivered = true) {
  return {fromMaster, 7, EventTable{{"turnIndex", fromMaster ? 0 : 1}, {"cellIndex", cell}}, delivered};
}
Step Turn(bool fromMaster, int next, bool delivered = true) {
  return {fromMaster, 2, EventTable{{"currentPlayerIndex", next}, {"cellIndex", 0}}, delivered};
}
Step Over(bool fromMaster, int winner, bool delivered) {
  return {fromMaster, 3, EventTable{{"winner", winner}, {"isDraw", false}}, delivered};
}
Step Restart(bool fromMaster, uint8_t lastWinner, bool delivered) { return {fromMaster, 4, lastWinner, delivered}; }
Step Start(bool fromMaster, bool delivered) { return {fromMaster, 5, std::monostate{}, delivered}; }
Step Profile(bool fromMaster, bool delivered) { return {fromMaster, 0, std::string("{}"), delivered}; }

constexpr bool M = true;   // the master, player 0
constexpr bool J = false;  // the joiner, player 1

// What a receiver saw of one event, to compare in order: "7@cell", "2>next", or the code.
std::string Describe(uint8_t code, const EventContent& content) {
  const auto* table = std::get_if<EventTable>(&content);
  if (code == 7 && table) return "7@" + std::to_string(std::get<int32_t>(table->at("cellIndex")));
  if (code == 2 && table) return "2>" + std::to_string(std::get<int32_t>(table->at("currentPlayerIndex")));
  return std::to_string(code);
}

class RealtimeMatchGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerProcessOptions{.dbPath = "", .extraArgs = {}});
    ASSERT_TRUE(server->Start()) << server->LogText();
    masterAccount = LoginAccount(*server, "device-master");
    joinerAccount = LoginAccount(*server, "device-joiner");
  }

  // Two new connections of the two players (each with a rate budget of its own) in a new room of two.
  void Pair(TestClient& master, TestClient& joiner, const std::string& room) {
    ASSERT_TRUE(master.ConnectAndWait(masterAccount, "1", "master")) << server->LogText();
    ASSERT_TRUE(joiner.ConnectAndWait(joinerAccount, "1", "joiner")) << server->LogText();
    ASSERT_TRUE(master.client.CreateRoom(room, TwoPlayerRoom()));
    ASSERT_TRUE(PumpUntil({&master}, [&] { return master.client.InRoom(); }));
    ASSERT_TRUE(joiner.client.JoinRoom(room));
    ASSERT_TRUE(PumpUntil({&master, &joiner}, [&] { return joiner.client.InRoom() && !master.entered.empty(); }));
  }

  // Sends the steps to the other player; before a step from the other sender, a marker waits until the
  // server has judged the last one (the events of two senders are not ordered against each other).
  // Then compares what each received.
  void Play(const std::string& room, const std::vector<Step>& steps) {
    TestClient master, joiner;
    ASSERT_NO_FATAL_FAILURE(Pair(master, joiner, room));
    std::vector<std::string> expectedAtMaster, expectedAtJoiner;
    std::vector<Step> all = {Start(M, true), Turn(M, 0)};
    all.insert(all.end(), steps.begin(), steps.end());
    auto judged = [&](bool fromMaster) {
      TestClient& from = fromMaster ? master : joiner;
      TestClient& to = fromMaster ? joiner : master;
      size_t before = to.EventsWithCode(MARKER).size();
      from.client.RaiseEvent(MARKER, std::string("judged"), Receivers::Others);
      return PumpUntil({&master, &joiner}, [&] { return to.EventsWithCode(MARKER).size() > before; });
    };
    for (size_t i = 0; i < all.size(); ++i) {
      const Step& step = all[i];
      if (i > 0 && all[i - 1].fromMaster != step.fromMaster) {
        ASSERT_TRUE(judged(all[i - 1].fromMaster));
      }
      ASSERT_TRUE((step.fromMaster ? master : joiner).client.RaiseEvent(step.code, step.content, Receivers::Others));
      if (step.delivered) {
        (step.fromMaster ? expectedAtJoiner : expectedAtMaster).push_back(Describe(step.code, step.content));
      }
    }
    ASSERT_TRUE(judged(M));
    ASSERT_TRUE(judged(J));
    auto received = [](const TestClient& client) {
      std::vector<std::string> seen;
      for (const RecordedEvent& e : client.events) {
        if (e.code != MARKER) seen.push_back(Describe(e.code, e.content));
      }
      return seen;
    };
    EXPECT_EQ(received(joiner), expectedAtJoiner);
    EXPECT_EQ(received(master), expectedAtMaster);
  }

  std::unique_ptr<ServerProcess> server;
  Account masterAccount, joinerAccount;
};

TEST_F(RealtimeMatchGuardTest, HostileEventsAreDroppedAndTheLegalChipAfterThemArrives) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a second chip after the mover names itself in its turn change",
       {Chip(M, 3), Turn(M, 0), Chip(M, 4, false), Turn(M, 1), Chip(J, 10)}},
      {"a second chip without a turn change", {Chip(M, 3), Chip(M, 4, false), Turn(M, 1), Chip(J, 4)}},
      {"the waiting player takes the turn", {Chip(M, 3), Turn(J, 1), Chip(J, 10, false), Turn(M, 1), Chip(J, 10)}},
      {"the waiting joiner ends the match", {Over(J, 1, false), Chip(M, 3), Turn(M, 1), Chip(J, 10)}},
      {"the waiting master ends the match", {Chip(M, 3), Turn(M, 1), Over(M, 0, false), Chip(J, 10)}},
      {"the master starts again mid-match",
       {Chip(M, 3), Turn(M, 1), Chip(J, 10), Turn(J, 0), Start(M, false), Chip(M, 3, false), Chip(M, 17)}},
      {"the master restarts mid-match",
       {Chip(M, 3), Turn(M, 1), Chip(J, 10), Turn(J, 0), Restart(M, 0, false), Chip(M, 17)}},
      {"the joiner restarts or starts mid-match",
       {Chip(M, 3), Turn(M, 1), Restart(J, 0, false), Start(J, false), Chip(J, 10)}},
      {"the joiner asks for a new match mid-match",
       {Chip(M, 3), Turn(M, 1), Profile(J, false), Start(M, false), Chip(J, 10)}},
      {"the joiner's turn timer runs out",
       {Chip(M, 3), Turn(M, 1), Over(J, 0, true), Chip(J, 10, false), Restart(M, 0, true), Chip(J, 3)}},
      {"an honest match to its end, a false claim of the loser, and the next match",
       {Chip(M, 0), Turn(M, 1), Chip(J, 7), Turn(J, 0), Chip(M, 1), Turn(M, 1), Chip(J, 8), Turn(J, 0), Chip(M, 2),
        Turn(M, 1), Chip(J, 9), Turn(J, 0), Chip(M, 3), Turn(M, 1), Over(M, 0, true), Over(J, 1, false),
        Restart(M, 0, true), Chip(J, 0), Turn(J, 0), Chip(M, 7)}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_NO_FATAL_FAILURE(Play("match-" + std::to_string(i), cases[i].steps));
  }
  EXPECT_NE(server->LogText().find("dropped event 3"), std::string::npos);
}

}  // namespace
}  // namespace fourinarow
