// The board component's computer opponent: it drops where the rules' choice says with the game's
// seeded random numbers (the choice itself, its statistics and its order of draws are tested on the
// rules in tests/rules/ComputerOpponentTest.cpp), gets no move on a full board or after the end,
// and thinks for its delay on the virtual clock.
#include <gtest/gtest.h>

#include <random>

#include "board/BoardFixture.h"
#include "board/GameRandomSource.h"
#include "board/UIChip.h"
#include "platform/Random.h"
#include "rules/ComputerOpponent.h"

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

  // Seconds of game time until the computer's chip starts to fall, on frames of a millisecond.
  double ThinkingTime() {
    const double start = Time::time();
    EXPECT_TRUE(engine->RunUntil([&] { return board->tweeningChip; }, 10.0, 0.001f));
    return Time::time() - start;
  }
};

TEST_F(OpponentTest, SeededChoicesAreTheRulesChoices) {
  SetUpComputerToMove();
  std::mt19937 random(20240614);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    // A random position reached by legal drops, and the cell of the last drop (or none).
    rules::Board model(7, 6);
    int lastCell = -1;
    const int drops = static_cast<int>(random() % 30);
    for (int i = 0; i < drops; ++i) {
      const std::vector<int> open = model.LegalColumns();
      lastCell = model.Drop(open[random() % open.size()], i % 2 == 0 ? ChipColor::Chip1 : ChipColor::Chip2);
    }
    if (trial % 4 == 0) lastCell = -1;
    for (int i = 0; i < model.cellCount(); ++i) board->GetCell(i)->cellColor = model.At(i);

    const uint64_t seed = static_cast<uint64_t>(trial) * 7919 + 17;
    Random::InitState(seed);
    GameRandomSource gameRandom;
    const rules::ComputerChoice expected = rules::ChooseComputerMove(model, lastCell, ChipColor::Chip2, gameRandom);
    ASSERT_TRUE(expected);
    Random::InitState(seed);
    board->FindCellToSpawnForAIAndSpawnChip(lastCell);
    const int landing = model.LandingCell(expected.column);
    EXPECT_EQ(board->GetCell(landing)->cellColor, ChipColor::Chip2) << "the chip fell into column " << expected.column;
    EXPECT_EQ(ChipsOnBoard(), drops + 1);
    board->ResetGrid();  // before the chip lands: the trial must not end the match
    if (trial % 100 == 99) engine->Advance(2.0);  // let the cleared chips fly off
  }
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
