// The referee's rules without a server: landing cells, turns after start, turn changes, the end of a
// game (a win, a draw, code 3), the restart's first mover, the events that may not end, wipe or restart
// a running match, and the room of one player that is not judged.
#include <gtest/gtest.h>

#include "server/realtime/Referee.h"

namespace fourinarow::server::realtime {
namespace {
constexpr uint32_t MASTER = 1;
constexpr uint32_t JOINER = 2;

protocol::EventContent Table(std::initializer_list<std::pair<const char*, int>> entries) {
  protocol::EventContent content;
  for (const auto& [key, value] : entries) (*content.mutable_table()->mutable_entries())[key].set_int_value(value);
  return content;
}

protocol::EventContent Byte(uint32_t value) {
  protocol::EventContent content;
  content.set_byte_value(value);
  return content;
}

class RefereeTest : public ::testing::Test {
 protected:
  bool Send(uint32_t sender, uint32_t code, const protocol::EventContent& content, bool alone = false) {
    RefereeMove move{sender, MASTER, alone ? 0 : (sender == MASTER ? JOINER : MASTER), code, &content};
    std::string reason;
    bool passed = referee.Judge(move, &reason);
    EXPECT_EQ(passed, reason.empty()) << reason;
    return passed;
  }
  bool Chip(uint32_t sender, int cell) {
    return Send(sender, match_events::CHIP, Table({{"turnIndex", sender == MASTER ? 0 : 1}, {"cellIndex", cell}}));
  }
  void Start() {
    ASSERT_TRUE(Send(MASTER, match_events::GAME_START, protocol::EventContent()));
    ASSERT_TRUE(Send(MASTER, match_events::CHANGE_TURN, Table({{"currentPlayerIndex", 0}, {"cellIndex", -1}})));
  }
  void Pass(uint32_t from, int next) {
    ASSERT_TRUE(Send(from, match_events::CHANGE_TURN, Table({{"currentPlayerIndex", next}, {"cellIndex", 0}})));
  }

  Referee referee;
};

TEST_F(RefereeTest, TurnsAlternateThroughTheMoversTurnChanges) {
  EXPECT_FALSE(Chip(MASTER, 0));  // no game yet
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(Chip(JOINER, 0));
  EXPECT_TRUE(Chip(MASTER, 0));
  EXPECT_FALSE(Chip(MASTER, 1));  // one chip a turn
  // The waiting player cannot hand itself the turn.
  EXPECT_TRUE(Send(JOINER, match_events::CHANGE_TURN, Table({{"currentPlayerIndex", 1}, {"cellIndex", 0}})));
  EXPECT_FALSE(Chip(JOINER, 1));
  ASSERT_NO_FATAL_FAILURE(Pass(MASTER, 1));
  EXPECT_FALSE(Chip(JOINER, 0));  // taken: column 0 lands on 7 now
  EXPECT_TRUE(Chip(JOINER, 7));
  ASSERT_NO_FATAL_FAILURE(Pass(JOINER, 0));
  EXPECT_FALSE(Send(MASTER, match_events::CHIP, Table({{"cellIndex", 1}})));  // no turnIndex
  EXPECT_TRUE(Chip(MASTER, 1));
  EXPECT_FALSE(Chip(3, 2));  // an actor who is not one of the two players
}

TEST_F(RefereeTest, TheRestartGivesTheFirstTurnToTheLastWinnersOpponentOnAnEmptyBoard) {
  struct Case {
    const char* name;
    uint32_t lastWinner;
    uint32_t firstMover;
  };
  const Case cases[] = {{"player 0 won", 0, JOINER}, {"player 1 won", 1, MASTER}, {"a draw", 255, MASTER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    referee = Referee();  // a room of its own: a start during the last case's match would be refused
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Chip(MASTER, 0));
    ASSERT_TRUE(Send(MASTER, match_events::GAME_OVER, Table({{"winner", 0}})));
    EXPECT_FALSE(Chip(JOINER, 7));  // the game is over
    EXPECT_TRUE(Send(JOINER, match_events::RESTART, Byte(1)));  // only the master restarts
    EXPECT_FALSE(Chip(JOINER, 7));
    ASSERT_TRUE(Send(MASTER, match_events::RESTART, Byte(c.lastWinner)));
    uint32_t other = c.firstMover == MASTER ? JOINER : MASTER;
    EXPECT_FALSE(Chip(other, 0));
    EXPECT_TRUE(Chip(c.firstMover, 0));  // row 0 again: the board was cleared
  }
}

TEST_F(RefereeTest, AWinningChipEndsTheGameUntilTheRestart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The master builds the bottom row 0..3, the joiner answers on row 1 above it.
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    ASSERT_TRUE(Chip(MASTER, column));
    ASSERT_NO_FATAL_FAILURE(Pass(MASTER, 1));
    ASSERT_TRUE(Chip(JOINER, 7 + column));
    ASSERT_NO_FATAL_FAILURE(Pass(JOINER, 0));
  }
  ASSERT_TRUE(Chip(MASTER, 3));  // four in a row
  ASSERT_NO_FATAL_FAILURE(Pass(MASTER, 1));  // the winner hands the turn on before its game over
  EXPECT_FALSE(Chip(JOINER, 4));
  ASSERT_TRUE(Send(MASTER, match_events::RESTART, Byte(0)));
  EXPECT_TRUE(Chip(JOINER, 4));
}

protocol::EventContent Over(int winner, bool isDraw) {
  protocol::EventContent content = Table({{"winner", winner}});
  (*content.mutable_table()->mutable_entries())["isDraw"].set_bool_value(isDraw);
  return content;
}

// Two chips in one turn, whatever the turn changes around them say: the second never passes, and the
// opponent's chip after the real hand-over does.
TEST_F(RefereeTest, TheTurnOrderIsTheRefereesOwnNotTheTurnChanges) {
  struct Case {
    const char* name;
    uint32_t turnSender;  // who sends the turn change between the master's two chips (0: nobody)
    int named;            // the player it names
  };
  const Case cases[] = {
      {"no turn change", 0, 0},
      {"the mover names itself", MASTER, 0},
      {"the waiting player names the mover", JOINER, 0},
      {"the waiting player names itself", JOINER, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    referee = Referee();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Chip(MASTER, 3));
    if (c.turnSender != 0) {
      EXPECT_TRUE(Send(c.turnSender, match_events::CHANGE_TURN, Table({{"currentPlayerIndex", c.named}, {"cellIndex", 3}})));
    }
    EXPECT_FALSE(Chip(MASTER, 4));
    EXPECT_FALSE(Chip(JOINER, 10));  // the mover has not handed the turn on
    ASSERT_NO_FATAL_FAILURE(Pass(MASTER, 1));
    EXPECT_FALSE(Chip(MASTER, 4));
    EXPECT_TRUE(Chip(JOINER, 10));
  }
}

// What honest games do that looks odd: a start sent twice before the first chip, and a turn handed on
// by a game whose chip was dropped (its board disagreed after a rejoin).
TEST_F(RefereeTest, AStartSentTwiceAndATurnHandedOnWithoutAChipKeepTheMatchGoing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Chip(MASTER, 0));
  ASSERT_NO_FATAL_FAILURE(Pass(MASTER, 1));
  EXPECT_FALSE(Chip(JOINER, 0));  // its board lost the master's chip
  ASSERT_NO_FATAL_FAILURE(Pass(JOINER, 0));
  EXPECT_FALSE(Chip(JOINER, 7));
  EXPECT_TRUE(Chip(MASTER, 7));
  EXPECT_FALSE(Send(MASTER, match_events::GAME_START, protocol::EventContent()));  // chips are down now
}

// A match runs, the joiner to move after the master's chip in column 0: each event that would end,
// wipe or restart it is dropped, and the joiner's legal chip on top of the master's passes after it.
TEST_F(RefereeTest, EventsThatWouldEndOrRestartARunningMatchAreDropped) {
  struct Case {
    const char* name;
    uint32_t sender;
    uint32_t code;
    protocol::EventContent content;
  };
  const Case cases[] = {
      {"the waiting master claims the win", MASTER, match_events::GAME_OVER, Over(0, false)},
      {"the waiting master concedes", MASTER, match_events::GAME_OVER, Over(1, false)},
      {"the waiting master claims a draw", MASTER, match_events::GAME_OVER, Over(-1, true)},
      {"the waiting master restarts", MASTER, match_events::RESTART, Byte(1)},
      {"the joiner on turn restarts", JOINER, match_events::RESTART, Byte(0)},
      {"the master starts again", MASTER, match_events::GAME_START, protocol::EventContent()},
      {"the joiner starts", JOINER, match_events::GAME_START, protocol::EventContent()},
      {"the joiner asks for a new match", JOINER, match_events::PROFILE_TO_MASTER, protocol::EventContent()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    referee = Referee();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Chip(MASTER, 0));
    ASSERT_NO_FATAL_FAILURE(Pass(MASTER, 1));
    EXPECT_FALSE(Send(c.sender, c.code, c.content));
    if (c.code == match_events::PROFILE_TO_MASTER) {
      EXPECT_FALSE(Send(MASTER, match_events::GAME_START, protocol::EventContent()));
    }
    EXPECT_TRUE(Chip(JOINER, 7));  // still running, the master's chip still under it
  }
}

TEST_F(RefereeTest, ThePlayerOnTurnMayEndTheMatchAndItsResultStands) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Chip(MASTER, 0));
  ASSERT_NO_FATAL_FAILURE(Pass(MASTER, 1));
  // The joiner's turn timer ran out: its game concedes.
  ASSERT_TRUE(Send(JOINER, match_events::GAME_OVER, Over(0, false)));
  EXPECT_FALSE(Chip(JOINER, 7));
  EXPECT_FALSE(Send(JOINER, match_events::GAME_OVER, Over(1, false)));  // another result
  EXPECT_FALSE(Send(MASTER, match_events::GAME_OVER, Over(-1, true)));
  EXPECT_TRUE(Send(MASTER, match_events::GAME_OVER, Over(0, false)));  // the same one, again
  ASSERT_TRUE(Send(MASTER, match_events::RESTART, Byte(0)));
  EXPECT_TRUE(Chip(JOINER, 0));
}

TEST_F(RefereeTest, AfterAWinOrADrawOnTheBoardOnlyThatResultIsReported) {
  // The master wins on the bottom row; the joiner answers on the row above.
  const std::vector<int> win = {0, 7, 1, 8, 2, 9, 3};
  // 42 chips, no line of four.
  const std::vector<int> draw = {6,  4,  13, 2,  3,  0,  7,  9,  1,  20, 27, 16, 11, 34, 18, 5,  10, 41, 8,  12, 15,
                                 17, 14, 19, 23, 22, 30, 21, 37, 24, 26, 25, 29, 36, 32, 31, 33, 39, 38, 40, 28, 35};
  struct Report {
    uint32_t sender;
    protocol::EventContent content;
    bool delivered;
  };
  struct Case {
    const char* name;
    const std::vector<int>* cells;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {"the master's win",
       &win,
       {{JOINER, Over(1, false), false},
        {JOINER, Over(0, true), false},
        {JOINER, Table({{"isDraw", 0}}), false},
        {MASTER, Over(0, false), true},
        {MASTER, Table({{"winner", 0}}), true}}},
      {"a draw", &draw, {{JOINER, Over(1, false), false}, {MASTER, Over(-1, true), true}, {JOINER, Over(-1, true), true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    referee = Referee();
    ASSERT_NO_FATAL_FAILURE(Start());
    for (size_t i = 0; i < c.cells->size(); ++i) {
      uint32_t mover = i % 2 == 0 ? MASTER : JOINER;
      ASSERT_TRUE(Chip(mover, (*c.cells)[i])) << "chip " << i;
      ASSERT_NO_FATAL_FAILURE(Pass(mover, i % 2 == 0 ? 1 : 0));
    }
    EXPECT_FALSE(Chip(JOINER, 35));
    for (size_t i = 0; i < c.reports.size(); ++i) {
      SCOPED_TRACE("report " + std::to_string(i));
      EXPECT_EQ(Send(c.reports[i].sender, match_events::GAME_OVER, c.reports[i].content), c.reports[i].delivered);
    }
    ASSERT_TRUE(Send(MASTER, match_events::RESTART, Byte(255)));
    EXPECT_TRUE(Chip(MASTER, 0));
  }
}

TEST_F(RefereeTest, ANewMatchDuringAMatchOnlyForAPlayerWhoCameBackOrANewOpponent) {
  // The joiner took its kept place back with a fresh game: its profile asks for a new match.
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Chip(MASTER, 0));
  referee.OnReturned(JOINER);
  ASSERT_TRUE(Send(JOINER, match_events::PROFILE_TO_MASTER, protocol::EventContent()));
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(Chip(MASTER, 0));  // row 0 again

  // The joiner left for good and another player took the seat: the master starts with it.
  constexpr uint32_t NEWCOMER = 3;
  const protocol::EventContent none;
  RefereeMove start{MASTER, MASTER, NEWCOMER, match_events::GAME_START, &none};
  std::string reason;
  EXPECT_TRUE(referee.Judge(start, &reason)) << reason;
  const protocol::EventContent chip = Table({{"turnIndex", 0}, {"cellIndex", 0}});
  RefereeMove drop{MASTER, MASTER, NEWCOMER, match_events::CHIP, &chip};
  EXPECT_TRUE(referee.Judge(drop, &reason)) << reason;
}

TEST_F(RefereeTest, APlayerAloneIsNotJudged) {
  EXPECT_TRUE(Send(MASTER, match_events::GAME_START, protocol::EventContent(), true));
  EXPECT_TRUE(Send(MASTER, match_events::CHIP, Table({{"turnIndex", 1}, {"cellIndex", 40}}), true));
  EXPECT_TRUE(Send(MASTER, match_events::CHIP, protocol::EventContent(), true));
}

}  // namespace
}  // namespace fourinarow::server::realtime
