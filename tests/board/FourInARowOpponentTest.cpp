// The computer opponent: the neighbours it looks at, attack before defence, the 0.75 take rate, the
// uniform random open column, and its thinking delay on the virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "board/BoardFixture.h"
#include "board/UIChip.h"
#include "platform/Random.h"

namespace fourinarow::testing {
namespace {

class OpponentTest : public MatchTest {
 protected:
  // The human (Chip1, seat 0) against the computer (Chip2, seat 1), the computer to move.
  void SetUpComputerToMove() {
    Build(true);
    manager->ResetPlayersList();
    manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::LocalPlayer, ChipColor::Chip1, 0, false));
    manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::Opponent, ChipColor::Chip2, 1, true));
    Game::gameMode = GameModes::PlayerVsAI;
    manager->currentPlayerIndex = 1;
  }

  // How often the computer picks each column (0-based) from the painted position, over `trials`
  // seeds. The board is cleared and repainted for every trial.
  // Seconds of game time until the computer's chip starts to fall, on frames of a millisecond.
  double ThinkingTime() {
    const double start = Time::time();
    EXPECT_TRUE(engine->RunUntil([&] { return board->tweeningChip; }, 10.0, 0.001f));
    return Time::time() - start;
  }

  std::map<int, int> ColumnsChosen(const std::vector<std::string>& picture, int lastTappedCellIndex, int trials) {
    std::map<int, int> chosen;
    for (int trial = 0; trial < trials; ++trial) {
      if (!picture.empty()) PaintBoard(*board, picture);
      std::vector<ChipColor> before;
      for (const auto& cell : board->cells) before.push_back(cell->cellColor);
      Random::InitState(static_cast<uint64_t>(trial) * 7919 + 17);
      board->FindCellToSpawnForAIAndSpawnChip(lastTappedCellIndex);
      int column = -1;
      for (size_t i = 0; i < before.size(); ++i)
        if (board->cells[i]->cellColor != before[i]) column = board->cells[i]->column();
      ++chosen[column];
      board->ResetGrid();  // before the chip lands: the trial must not end the match
      if (trial % 200 == 199) engine->Advance(2.0);  // let the cleared chips fly off
    }
    return chosen;
  }
};

TEST_F(OpponentTest, NeighboursInTheirFixedOrderWithoutWrappingPastTheEdges) {
  Build(true);
  struct Case {
    int cell;
    std::vector<int> filled;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {6, {}, {13, 5, 12}},                                   // bottom-right: up, left, up-left
      {0, {}, {7, 8, 1}},                                     // bottom-left: up, up-right, right
      {24, {}, {31, 32, 25, 18, 17, 16, 23, 30}},             // all eight, in order
      {41, {}, {34, 33, 40}},                                 // top-right: down, down-left, left
      {35, {}, {36, 29, 28}},                                 // top-left: right, down-right, down
      {24, {31, 18, 17, 16}, {32, 25, 23, 30}},               // filled neighbours are left out
      {13, {}, {20, 6, 5, 12, 19}},                          // last column: no step to the right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    board->ResetGrid();
    for (int index : c.filled) board->GetCell(index)->cellColor = ChipColor::Chip1;
    std::vector<int> found;
    for (FourInARow::Cell* cell : board->GetSurroundingEmptyCells(board->GetCell(c.cell))) found.push_back(cell->index);
    EXPECT_EQ(found, c.expected);
  }
}

TEST_F(OpponentTest, TakesAWinningCellThreeTimesInFour) {
  SetUpComputerToMove();
  // Computer chips in cells 2, 9 and 16; cell 23 completes the column. Taken with probability
  // 0.75; otherwise the random column still picks column 2 one time in seven.
  const int trials = 4000;
  std::map<int, int> chosen = ColumnsChosen({"..O....", "..OX...", "..OX..X"}, -1, trials);
  EXPECT_NEAR(chosen[2] / static_cast<double>(trials), 0.75 + 0.25 / 7, 0.025);
}

TEST_F(OpponentTest, BlocksAroundTheChipJustPlayedAndLooksAgainInTheFullScan) {
  SetUpComputerToMove();
  // The human just played cell 16 on top of 2 and 9. Cell 23 is found among 16's neighbours and
  // taken with 0.75; a miss is examined again in the full scan with a fresh draw.
  const int trials = 4000;
  std::map<int, int> chosen = ColumnsChosen({"..X....", "..XO...", "..XO..O"}, 16, trials);
  const double expected = 0.75 + 0.25 * 0.75 + 0.25 * 0.25 / 7;
  EXPECT_NEAR(chosen[2] / static_cast<double>(trials), expected, 0.02);
}

TEST_F(OpponentTest, AttackComesBeforeDefence) {
  SetUpComputerToMove();
  // Both threaten: the computer in column 5, the human (last move in cell 16) in column 2.
  const int trials = 2000;
  std::map<int, int> chosen = ColumnsChosen({"..X..O.", "..X..O.", "..X..O."}, 16, trials);
  EXPECT_NEAR(chosen[5] / static_cast<double>(trials), 0.75 + 0.25 * 0.25 * 0.25 / 7, 0.03);
  EXPECT_GT(chosen[2], trials / 6) << "a missed attack still blocks most of the time";
}

TEST_F(OpponentTest, WithoutCombinationsEveryOpenColumnIsEquallyLikely) {
  SetUpComputerToMove();
  const int trials = 7000;
  std::map<int, int> chosen = ColumnsChosen({}, -1, trials);
  ASSERT_EQ(chosen.size(), 7u) << "every column is chosen";
  for (auto [column, count] : chosen) {
    SCOPED_TRACE(column);
    EXPECT_NEAR(count / static_cast<double>(trials), 1.0 / 7, 0.02);
  }
}

TEST_F(OpponentTest, ASingleOpenColumnIsAlwaysTheOneChosen) {
  SetUpComputerToMove();
  std::map<int, int> chosen = ColumnsChosen(
      {".OXOXOX", ".XOXOXO", ".XOXOXO", ".OXOXOX", ".OXOXOX", ".XOXOXO"}, -1, 200);
  EXPECT_EQ(chosen, (std::map<int, int>{{0, 200}}));
}

TEST_F(OpponentTest, AFullBoardOrAFinishedMatchGetsNoMove) {
  SetUpComputerToMove();
  PaintBoard(*board, {"XOXOXOX", "XOXOXOX", "OXOXOXO", "OXOXOXO", "XOXOXOX", "XOXOXOX"});
  board->FindCellToSpawnForAIAndSpawnChip(-1);
  EXPECT_FALSE(board->tweeningChip);
  board->ResetGrid();
  manager->gameOver = true;
  board->FindCellToSpawnForAIAndSpawnChip(-1);
  board->PlayAITurn(-1);
  engine->Advance(1.0);
  EXPECT_EQ(ChipsOnBoard(), 0);
}

TEST_F(OpponentTest, ThinksATenthOfASecondAtMostOfflineAndOneToFiveSecondsOnline) {
  Build(true);
  manager->testingAIvsAI = false;
  for (int seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(seed);
    Random::InitState(static_cast<uint64_t>(seed));
    manager->PlayPlayerVsAI(false, false);
    TapAndLand(seed % 7);
    double seconds = ThinkingTime();
    EXPECT_GE(seconds, 0.01 - 0.0015);
    EXPECT_LE(seconds, 0.1 + 0.0015);
  }
  // Online against the disguised computer: the seat's move comes 1 to 5 seconds after its turn.
  Device::SetReachabilityOverride(true);
  for (int seed = 0; seed < 4; ++seed) {
    SCOPED_TRACE(seed);
    Random::InitState(static_cast<uint64_t>(seed) + 100);
    manager->ResetBoard();
    manager->ResetPlayersList();
    manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::LocalPlayer, ChipColor::Chip1, 0, false));
    manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::Opponent, ChipColor::Chip2, 1, true));
    Game::gameMode = GameModes::OnlineRandom;
    manager->SetPlayersTurn(1, -1);
    double seconds = ThinkingTime();
    EXPECT_GE(seconds, 1.0 - 0.0015);
    EXPECT_LE(seconds, 5.0 + 0.0015);
  }
}

TEST_F(OpponentTest, InTheComputerAgainstComputerTestTheMoveComesInTheNextFrame) {
  Build(true);
  manager->PlayTestAIVsAI();
  EXPECT_FALSE(board->tweeningChip) << "never inside the call that gives the turn";
  engine->Step(1.0f / 60.0f);
  EXPECT_TRUE(board->tweeningChip);
  EXPECT_EQ(ChipsOnBoard(), 1);
  EXPECT_EQ(board->GetCell(board->uiChips[0]->index)->cellColor, ChipColor::Chip2) << "seat 0 plays Chip2 in the test";
}

}  // namespace
}  // namespace fourinarow::testing
