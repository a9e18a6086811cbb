// The drop on a virtual clock: the guards (turn, a chip in flight, the end of the match, pass and
// play, online without a connection, the number of seats), the model updated before the chip lands,
// the fall's length, the events after the landing, remote and computer drops, and clearing the
// board while a chip falls.
#include <gtest/gtest.h>

#include "board/BoardFixture.h"
#include "board/UIChip.h"
#include "platform/Log.h"

namespace fourinarow::testing {
namespace {

struct Events {
  std::vector<std::string> raised;
  Subscription turn = FourInARow::onTurnEvent.Subscribe([this](int seat, int cell) {
    raised.push_back("turn " + std::to_string(seat) + " " + std::to_string(cell));
  });
  Subscription over = FourInARow::onGameOverEvent.Subscribe([this](int winner, bool isDraw) {
    raised.push_back("over " + std::to_string(winner) + (isDraw ? " draw" : ""));
  });
};

class DropTest : public MatchTest {
 protected:
  // Two seats as the online component would add them: this device's seat 0 and a remote seat 1.
  void SetUpOnlineMatch(bool opponentIsAI = false) {
    Device::SetReachabilityOverride(true);
    manager->ResetBoard();
    manager->ResetPlayersList();
    manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::LocalPlayer, ChipColor::Chip1, 0, false));
    manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::Opponent, ChipColor::Chip2, 1, opponentIsAI));
    Game::gameMode = GameModes::OnlineRandom;
    manager->currentPlayerIndex = 0;
  }
};

TEST_F(DropTest, APassAndPlayDropColoursTheCellAtOnceAndHandsTheTurnOnWhenItLands) {
  Build(true);
  manager->PlayPVP(false);
  ASSERT_EQ(manager->currentPlayerIndex, 0);
  Events events;
  Tap(3);
  EXPECT_TRUE(board->tweeningChip);
  EXPECT_EQ(board->GetCell(3)->cellColor, ChipColor::Chip1) << "the model changes before the chip lands";
  EXPECT_EQ(vibrations->light, 1);
  ASSERT_EQ(board->uiChips.size(), 1u);
  EXPECT_EQ(board->uiChips[0]->index, 3);
  EXPECT_TRUE(events.raised.empty()) << "nothing is reported while the chip falls";
  WaitForLanding();
  EXPECT_EQ(events.raised, (std::vector<std::string>{"turn 0 3"}));
  EXPECT_EQ(manager->currentPlayerIndex, 1);
  TapAndLand(3);
  EXPECT_EQ(board->GetCell(10)->cellColor, ChipColor::Chip2);
  EXPECT_EQ(manager->currentPlayerIndex, 0);
}

TEST_F(DropTest, ASecondQuickTapIsRefusedWhileTheFirstChipFalls) {
  Build(true);
  manager->PlayPVP(false);
  Tap(2);
  Tap(4);
  EXPECT_EQ(vibrations->medium, 1) << "the refused tap's haptic";
  EXPECT_EQ(vibrations->light, 1);
  WaitForLanding();
  EXPECT_EQ(ChipsOnBoard(), 1);
  EXPECT_EQ(board->GetCell(4)->cellColor, ChipColor::None);
}

TEST_F(DropTest, AFullColumnTakesNoChipAndRefusesNothing) {
  Build(true);
  manager->PlayPVP(false);
  PaintBoard(*board, {"X......", "O......", "X......", "O......", "X......", "O......"});
  Tap(0);
  EXPECT_FALSE(board->tweeningChip);
  EXPECT_TRUE(board->uiChips.empty());
  EXPECT_EQ(vibrations->light, 1) << "only the tap's own haptic";
  EXPECT_EQ(vibrations->medium, 0);
  EXPECT_EQ(manager->currentPlayerIndex, 0) << "the turn stays";
}

TEST_F(DropTest, TapsOutOfTurnOrAfterTheEndAreRefused) {
  Build(true);
  manager->PlayPlayerVsAI(true, false);
  // The computer's turn: the human's tap is refused.
  manager->currentPlayerIndex = 1;
  Tap(0);
  EXPECT_EQ(vibrations->medium, 1);
  EXPECT_EQ(ChipsOnBoard(), 0);
  // The human's turn but the match is over.
  manager->currentPlayerIndex = 0;
  manager->gameOver = true;
  Tap(0);
  EXPECT_EQ(vibrations->medium, 2);
  EXPECT_EQ(ChipsOnBoard(), 0);
  // Pass and play after the end: refused too.
  manager->PlayPVP(false);
  manager->gameOver = true;
  Tap(0);
  EXPECT_EQ(vibrations->medium, 3);
  EXPECT_EQ(ChipsOnBoard(), 0);
}

TEST_F(DropTest, TapsAreIgnoredSilentlyWithoutTwoSeatsOrOnlineWithoutAConnection) {
  Build(true);
  // No match set up yet: no seats.
  Tap(0);
  EXPECT_EQ(vibrations->light + vibrations->medium, 0);
  SetUpOnlineMatch();
  Device::SetReachabilityOverride(false);
  Tap(0);
  EXPECT_EQ(vibrations->light + vibrations->medium, 0);
  EXPECT_EQ(ChipsOnBoard(), 0);
  Device::SetReachabilityOverride(true);
  Tap(0);
  EXPECT_EQ(ChipsOnBoard(), 1);
}

TEST_F(DropTest, TheFallLastsLongerTheDeeperTheChipFalls) {
  Build(true);
  manager->testingAIvsAI = false;
  struct Case {
    int row;
    float seconds;
  };
  for (Case c : {Case{0, 0.54f}, Case{1, 0.45f}, Case{3, 0.27f}, Case{4, 0.2f}, Case{5, 0.2f}}) {
    SCOPED_TRACE(c.row);
    EXPECT_NEAR(board->ChipFallDuration(c.row), c.seconds, 1e-5f);
  }
  manager->testingAIvsAI = true;
  EXPECT_FLOAT_EQ(board->ChipFallDuration(0), 0.1f);

  // On the clock: a chip into an empty column lands after 0.54 s.
  manager->testingAIvsAI = false;
  manager->PlayPVP(false);
  Tap(1);
  engine->Advance(0.52);
  EXPECT_TRUE(board->tweeningChip);
  engine->Advance(0.05);
  EXPECT_FALSE(board->tweeningChip);
}

TEST_F(DropTest, AComputerDropLandsInTheLowestEmptyCellOfItsColumn) {
  Build(true);
  manager->PlayPlayerVsAI(true, false);
  manager->currentPlayerIndex = 1;
  board->OnCellTap(0, Vec2(5, 4), false, true);  // aimed at row 4
  EXPECT_EQ(board->GetCell(5)->cellColor, ChipColor::Chip2);
  EXPECT_EQ(board->GetCell(4 * 7 + 5)->cellColor, ChipColor::None);
  EXPECT_EQ(vibrations->light, 0) << "no haptic for the computer's drop";
}

TEST_F(DropTest, TheLastChipWithoutALineIsADrawEvenFromTheRemoteDevice) {
  Build(true);
  SetUpOnlineMatch();
  manager->currentPlayerIndex = 1;  // the remote seat (Chip2) moves
  // A full board without four in a row, its top-left cell still open.
  PaintBoard(*board, {".XOXOXX", "XOOOXOO", "OXXOXOX", "OXOXXOO", "XOXXOXO", "XOXOOXX"});
  Events events;
  board->SpawnOpponentChip(35);
  WaitForLanding();
  EXPECT_EQ(events.raised, (std::vector<std::string>{"over -1 draw"}));
}

TEST_F(DropTest, AWinningLocalDropOnlineReportsTheTurnFirstAndThenTheEnd) {
  Build(true);
  SetUpOnlineMatch();
  PaintBoard(*board, {"XXX.OOO"});
  Events events;
  TapAndLand(3);
  EXPECT_EQ(events.raised, (std::vector<std::string>{"turn 0 3", "over 0"}));
}

TEST_F(DropTest, WinsOfflineOrAgainstTheDisguisedComputerReportOnlyTheEnd) {
  Build(true);
  SetUpOnlineMatch(/*opponentIsAI=*/true);
  PaintBoard(*board, {"XXX.OOO"});
  Events events;
  TapAndLand(3);
  EXPECT_EQ(events.raised, (std::vector<std::string>{"over 0"}));
}

TEST_F(DropTest, ARemoteWinRaisesNothingOnTheReceivingDevice) {
  Build(true);
  SetUpOnlineMatch();
  manager->currentPlayerIndex = 1;
  PaintBoard(*board, {"XXX.OOO"});
  Events events;
  board->SpawnOpponentChip(3);
  WaitForLanding();
  EXPECT_EQ(board->GetCell(3)->cellColor, ChipColor::Chip2);
  EXPECT_TRUE(events.raised.empty());
  // A remote move that is not the last raises nothing either: the turn comes from the network.
  board->SpawnOpponentChip(0);
  WaitForLanding();
  EXPECT_TRUE(events.raised.empty());
}

TEST_F(DropTest, ARemoteCellIndexThatNamesNoCellChangesNothing) {
  Build(true);
  SetUpOnlineMatch();
  board->showLogs = true;
  std::vector<std::string> lines;
  Log::SetLevel(LogLevel::Info);
  Log::SetSink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
  board->SpawnOpponentChip(42);
  Log::SetSink({});
  Log::SetLevel(LogLevel::Off);
  EXPECT_EQ(ChipsOnBoard(), 0);
  EXPECT_FALSE(board->tweeningChip);
  EXPECT_EQ(lines, (std::vector<std::string>{"GAME_SpawnOpponentChip cellIndex 42 could not find the cell"}));
}

TEST_F(DropTest, ClearingTheBoardWhileAChipFallsDropsThatChipsReport) {
  Build(true);
  manager->PlayPVP(false);
  Events events;
  Tap(3);
  ASSERT_TRUE(board->tweeningChip);
  manager->PlayPVP(false);  // a new match while the chip is in the air
  EXPECT_FALSE(board->tweeningChip) << "the next match takes taps at once";
  EXPECT_EQ(ChipsOnBoard(), 0);
  engine->Advance(1.0);
  EXPECT_TRUE(events.raised.empty()) << "the cleared chip reports no turn into the new match";
  EXPECT_EQ(manager->currentPlayerIndex, 0);
  TapAndLand(2);
  EXPECT_EQ(events.raised, (std::vector<std::string>{"turn 0 2"}));
}

}  // namespace
}  // namespace fourinarow::testing
