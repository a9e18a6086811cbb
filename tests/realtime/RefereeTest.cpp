// The referee's rules without a server: landing cells, turns after start, turn changes, the end of a
// game (a win, code 3), the restart's first mover, and the room of one player that is not judged.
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

TEST_F(RefereeTest, APlayerAloneIsNotJudged) {
  EXPECT_TRUE(Send(MASTER, match_events::GAME_START, protocol::EventContent(), true));
  EXPECT_TRUE(Send(MASTER, match_events::CHIP, Table({{"turnIndex", 1}, {"cellIndex", 40}}), true));
  EXPECT_TRUE(Send(MASTER, match_events::CHIP, protocol::EventContent(), true));
}

}  // namespace
}  // namespace fourinarow::server::realtime
