// The solver search as a message (the browser's solver worker): a position made from moves and one
// made from a board come back as the same position, the level, draw and book survive, the answer's
// text round-trips, and every malformed message is refused rather than searched.
#include <gtest/gtest.h>

#include "rules/Board.h"
#include "rules/SearchMessage.h"

namespace fourinarow::testing {
namespace {

using ::fourinarow::ChipColor;
using rules::Level;
using rules::Position;

void ExpectSamePosition(const Position& a, const Position& b) {
  EXPECT_EQ(a.columns(), b.columns());
  EXPECT_EQ(a.rows(), b.rows());
  EXPECT_EQ(a.stacks(), b.stacks());
  EXPECT_EQ(a.movesPlayed(), b.movesPlayed());
  EXPECT_EQ(a.history(), b.history());
}

TEST(SearchMessageTest, PositionsLevelsDrawsAndBooksComeBackWhole) {
  struct Case {
    const char* name;
    Position position;
    Level level;
    float draw;
    std::string book;
  };
  Position wide(12, 3);  // a board wider than the digits of a move list
  for (int c : {11, 10, 11, 0}) wide.Play(c);
  rules::Board board(7, 6);
  board.Set(board.CellIndex(3, 0), ChipColor::Chip1);
  board.Set(board.CellIndex(3, 1), ChipColor::Chip2);
  board.Set(board.CellIndex(4, 0), ChipColor::Chip1);
  const Case cases[] = {
      {"empty", Position(7, 6), Level::Perfect, 0.0f, ""},
      {"moves", *Position::FromMoves(7, 6, "4455"), Level::Hard, 0.25f, "44 4\n"},
      {"wide board", wide, Level::Easy, 1.0f, ""},
      {"from a board", *Position::FromBoard(board), Level::Medium, 0.123456789f, "# book\n4 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = rules::EncodeSearch(c.position, c.level, c.draw, c.book);
    std::optional<rules::SearchRequest> request = rules::DecodeSearch(message);
    ASSERT_TRUE(request.has_value()) << message;
    ExpectSamePosition(request->position, c.position);
    EXPECT_EQ(request->level, c.level);
    EXPECT_FLOAT_EQ(request->draw, c.draw);
    EXPECT_EQ(request->book, c.book);
  }
}

TEST(SearchMessageTest, MalformedMessagesAreRefused) {
  const char* messages[] = {
      "",
      "7 6 4 0",                 // no position line
      "7 6 4 0\n",               // still none
      "7 6 9 0\nM \n",           // no such level
      "7 6 4 1.5\nM \n",         // a draw outside [0, 1]
      "7 6 4 x\nM \n",           // no number
      "0 6 4 0\nM \n",           // no columns
      "7 6 4 0\nM 7\n",          // a column off the board
      "7 6 4 0\nM 0,0,0,0,0,0,0\n",  // a full column played again
      "7 6 4 0\nM 0,1,0,1,0,1,0,1\n",  // a move after four in a row
      "7 6 4 0\nM 3,,4\n",       // an empty move
      "7 6 4 0\nX 3\n",          // no such form
      "7 6 4 0\nB 1;1;1\n",      // too few columns
      "7 6 4 0\nB ;;;3;;;\n",    // no such chip
      "7 6 4 0\nB ;;;2;;;\n",    // the second seat cannot have moved first
  };
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    EXPECT_FALSE(rules::DecodeSearch(message).has_value());
  }
}

TEST(SearchMessageTest, ChoicesRoundTripAndBadAnswersMeanNoMove) {
  const rules::LevelChoice choices[] = {{3, 18, true, false}, {-1, 0, false, false}, {6, -21, false, true}};
  for (const rules::LevelChoice& choice : choices) {
    const rules::LevelChoice back = rules::DecodeChoice(rules::EncodeChoice(choice));
    EXPECT_EQ(back.column, choice.column);
    EXPECT_EQ(back.score, choice.score);
    EXPECT_EQ(back.fromBook, choice.fromBook);
    EXPECT_EQ(back.secondBest, choice.secondBest);
  }
  for (const char* bad : {"", "3", "3 1 1", "3 1 1 1 extra", "three 1 1 1"})
    EXPECT_EQ(rules::DecodeChoice(bad).column, -1) << bad;
}

}  // namespace
}  // namespace fourinarow::testing
