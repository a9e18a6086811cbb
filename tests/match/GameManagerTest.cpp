// The match controller on a virtual clock: the match at start, status texts turn by turn, the
// result texts, the restart two seconds after the end with the loser first (seat 0 after a draw),
// the interstitial every third offline match, the win statistic, the online turn hand-over and
// timeout, no drop and no timeout once the rooms' connection is lost, and the leave-the-game
// confirmation.
#include <gtest/gtest.h>

#include <cctype>

#include "backend/FakeBackend.h"
#include "backend/PlayFabManager.h"
#include "board/BoardFixture.h"
#include "online/PhotonManager.h"
#include "scene/UIGameSceneController.h"
#include "services/AdsManager.h"
#include "ui/Dialog.h"
#include "ui/DialogBox.h"

namespace fourinarow::testing {
namespace {

class GameManagerTest : public MatchTest {
 protected:
  std::string Status() const { return manager->statusLine(); }
  // The seat on move drops into `column` and the chip lands.
  void Move(int column) {
    // A computer seat's drop goes straight to the board's tap handler, with the column as the x
    // coordinate. There may be no current player, as before an online room fills, so the pointer
    // is tested first.
    if (manager->currentPlayer() && manager->currentPlayer()->isAI) {
      board->OnCellTap(0, Vec2(static_cast<float>(column), 0), false, true);
      WaitForLanding();
    } else {
      TapAndLand(column);
    }
  }
};

TEST_F(GameManagerTest, TheAppOpensOnAMatchAgainstTheComputerOneSecondAfterStart) {
  Build(false);
  EXPECT_EQ(Game::gameMode, GameModes::None);
  // The two steps bracket the start: no mode 0.45 seconds after Build returns, a match against the
  // computer by 0.55.
  engine->Advance(0.45);
  EXPECT_EQ(Game::gameMode, GameModes::None);
  engine->Advance(0.1);
  ASSERT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  ASSERT_EQ(manager->players.size(), 2u);
  const Player& human = *manager->players[0];
  const Player& computer = *manager->players[1];
  EXPECT_EQ(human.playerType, PlayerType::LocalPlayer);
  EXPECT_FALSE(human.isAI);
  EXPECT_EQ(human.chipColor, ChipColor::Chip1);
  EXPECT_TRUE(human.playerProfile.has_value()) << "the local player's own profile";
  EXPECT_EQ(computer.playerType, PlayerType::Opponent);
  EXPECT_TRUE(computer.isAI);
  EXPECT_EQ(computer.chipColor, ChipColor::Chip2);
  EXPECT_FALSE(computer.playerProfile.has_value());
  EXPECT_EQ(manager->currentPlayerIndex, 0);
  EXPECT_EQ(Status(), "Your Turn");
  EXPECT_TRUE(board->gridUICellRoot->activeSelf());
}

TEST_F(GameManagerTest, APassAndPlayMatchFromStartToRestart) {
  Build(false);
  // Lets the start-up match begin first, so that PlayPVP replaces it instead of being overtaken by
  // it.
  engine->Advance(1.0);
  manager->PlayPVP(false);
  EXPECT_EQ(Status(), "Player 1 Turn");
  Move(0);
  EXPECT_EQ(Status(), "Player 2 Turn");
  // Seat 1 lines up column 6 while seat 0 makes no line of four.
  for (int column : {6, 0, 6, 1, 6}) {
    Move(column);
    EXPECT_EQ(Status(), manager->currentPlayerIndex == 0 ? "Player 1 Turn" : "Player 2 Turn");
  }
  // Seat 0 now holds columns 0, 1 and 2 of the bottom row plus a second chip in column 0, one
  // short of a line. The next drop is seat 1's fourth in column 6.
  Move(2);
  Move(6);
  ASSERT_TRUE(manager->gameOver);
  EXPECT_EQ(Status(), "Player 2 won");
  EXPECT_EQ(manager->currentGameWinner, 1);
  // The board is cleared two seconds after the end...
  const int chips = ChipsOnBoard();
  // 1.9 seconds after the end the chips are still there; the next step makes it 2.05 and they are
  // gone.
  engine->Advance(1.9);
  EXPECT_EQ(ChipsOnBoard(), chips);
  engine->Advance(0.15);
  EXPECT_EQ(ChipsOnBoard(), 0);
  EXPECT_FALSE(manager->gameOver);
  EXPECT_EQ(manager->currentPlayerIndex, 0) << "the loser moves first";
  // ...and the turn is set two seconds after that.
  EXPECT_EQ(Status(), "Player 2 won");
  // The old result stays on the status line until the turn is set, about four seconds after the
  // end in total.
  engine->Advance(2.0);
  EXPECT_EQ(Status(), "Player 1 Turn");
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsPlayer) << "the same players and mode";
  EXPECT_EQ(manager->players.size(), 2u);
}

TEST_F(GameManagerTest, WhenTheHumanBeatsTheComputerTheComputerOpensTheNextMatch) {
  Build(false);
  engine->Advance(1.0);
  ASSERT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  // The end is reported directly, without playing a line of four; seat 0 as winner makes seat 1,
  // the computer, open the next match.
  manager->onGameOver(0, false);
  EXPECT_EQ(Status(), "You won");
  engine->Advance(2.05);
  EXPECT_EQ(manager->currentPlayerIndex, 1);
  EXPECT_EQ(ChipsOnBoard(), 0);
  // That is 4.01 seconds after the end and the board is still empty. The next step reaches 4.21,
  // by which time the computer has the turn and has dropped one chip.
  engine->Advance(1.96);
  EXPECT_EQ(ChipsOnBoard(), 0) << "the turn is not set yet";
  engine->Advance(0.2);
  EXPECT_EQ(Status(), "AI's Turn");
  EXPECT_EQ(ChipsOnBoard(), 1) << "the computer moves as soon as the turn is its own";
}

TEST_F(GameManagerTest, ResultTextsByModeAndTheNextFirstSeat) {
  Build(true);
  struct Case {
    const char* name;
    std::function<void()> start;
    int winner;
    bool isDraw;
    const char* text;
    int nextFirst;
  };
  const std::vector<Case> cases = {
      {"pass and play, seat 0", [&] { manager->PlayPVP(false); }, 0, false, "Player 1 won", 1},
      {"pass and play, seat 1", [&] { manager->PlayPVP(false); }, 1, false, "Player 2 won", 0},
      {"against the computer, the human", [&] { manager->PlayPlayerVsAI(false, false); }, 0, false, "You won", 1},
      {"against the computer, the computer", [&] { manager->PlayPlayerVsAI(false, false); }, 1, false, "AI won", 0},
      {"a draw", [&] { manager->PlayPVP(false); }, -1, true, "Game Draw", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting a match also clears the finished state of the case before; without that the next
    // report of an end would be ignored.
    c.start();
    manager->onGameOver(c.winner, c.isDraw);
    EXPECT_EQ(Status(), c.text);
    // The winner is kept as an unsigned byte, so a draw's -1 is stored as 255.
    EXPECT_EQ(manager->currentGameWinner, static_cast<uint8_t>(c.winner));
    // Called directly instead of waiting out the two seconds. The winner passed in decides the
    // first seat: 0 gives 1, 1 gives 0, and a draw's -1 gives 0.
    manager->RestartGame(c.winner);
    EXPECT_EQ(manager->currentPlayerIndex, c.nextFirst);
  }
}

TEST_F(GameManagerTest, ASecondReportOfTheSameEndIsIgnored) {
  Build(true);
  manager->PlayPVP(false);
  manager->onGameOver(1, false);
  // If this second report were taken, the text would become "Game Draw" and the winner 255.
  manager->onGameOver(-1, true);
  EXPECT_EQ(Status(), "Player 2 won");
  EXPECT_EQ(manager->currentGameWinner, 1);
}

TEST_F(GameManagerTest, EveryThirdOfflineMatchShowsAnInterstitialAFifthOfASecondLater) {
  GameObject::Create("Ads")->AddComponent<AdsManager>();
  Build(false);
  engine->Advance(1.0);
  AdsManager& ads = *AdsManager::instance;
  for (int match = 1; match <= 6; ++match) {
    SCOPED_TRACE(match);
    manager->onGameOver(match % 2, false);
    const int before = ads.interstitialRequests();
    // The request is due 0.2 seconds after the end: 0.15 is too early and 0.25 is late enough.
    engine->Advance(0.15);
    EXPECT_EQ(ads.interstitialRequests(), before);
    engine->Advance(0.1);
    // Integer division gives the running total: 0 after matches 1 and 2, 1 after 3 to 5, 2 after
    // 6. The counter below goes 1, 2, 0 and starts over.
    EXPECT_EQ(ads.interstitialRequests(), match / 3) << "after the third and the sixth match";
    EXPECT_EQ(manager->localGameCount, match % 3);
    // Runs past both the clearing of the board and the setting of the turn. The match must be open
    // again, or the next onGameOver would be ignored.
    engine->Advance(4.0);  // the restart
  }
  // Online matches leave the count alone, and the computer-against-computer test shows none.
  Game::gameMode = GameModes::OnlineRandom;
  // The mode is set by hand, so this end counts as an online one. The counter stood at 0 after the
  // sixth match and must stay there.
  manager->onGameOver(0, false);
  EXPECT_EQ(manager->localGameCount, 0);
  manager->PlayTestAIVsAI();
  manager->testingAIvsAI = true;
  for (int match = 0; match < 3; ++match) {
    manager->onGameOver(0, false);
    // This mode does not restart by itself, so the flag is cleared by hand; otherwise the second
    // and third reports would be dropped and the check would prove nothing. Three counted matches
    // would have brought a third interstitial.
    manager->gameOver = false;
  }
  engine->Advance(1.0);
  EXPECT_EQ(ads.interstitialRequests(), 2);
  EXPECT_EQ(manager->localGameCount, 0);
}

TEST_F(GameManagerTest, InTheComputerAgainstComputerTestAFinishedMatchStaysOver) {
  Build(true);
  manager->PlayTestAIVsAI();
  // The limit is 60 seconds of the engine's virtual time, in which the two computer seats must
  // finish a match.
  ASSERT_TRUE(engine->RunUntil([&] { return manager->gameOver; }, 60.0));
  const int chips = ChipsOnBoard();
  // Well beyond the four seconds or so that a normal restart takes.
  engine->Advance(10.0);
  EXPECT_TRUE(manager->gameOver);
  EXPECT_EQ(ChipsOnBoard(), chips);
}

TEST_F(GameManagerTest, ALocalWinCountsOnTheBackEndAndTheLabel) {
  Device::SetReachabilityOverride(true);
  FakeBackend fake;
  PlayFabManager* backend = GameObject::Create("PlayFabManager")->AddComponent<PlayFabManager>();
  backend->SetBackend(&fake);
  // The login is set by hand, with 7 wins already counted, so that the next win must give 8.
  backend->loggedInToCurrentSession = true;
  backend->winCount = 7;
  GameObject* screens = GameObject::Create("Screens");
  screens->SetActive(false);  // only its label is needed here
  auto* ui = screens->AddComponent<UIGameSceneController>();
  auto* label = GameObject::Create("Stats", screens)->AddComponent<Text>();
  ui->localPlayerStatsLabel = label;
  Build(true);
  // The screen controller can be attached only after Build, which sets up the manager. It is
  // detached again at the end of the test.
  manager->uiGameSceneController = ui;
  manager->PlayPVP(false);
  manager->onGameOver(0, false);
  EXPECT_EQ(backend->winCount, 8);
  EXPECT_EQ(label->text, "8");
  ASSERT_EQ(fake.Count("UpdateStatistics"), 1);
  EXPECT_EQ(fake.ArgsOf("UpdateStatistics")[0]["statistics"][0]["name"], "Score");
  // The new total is sent, not an increment of 1.
  EXPECT_EQ(fake.ArgsOf("UpdateStatistics")[0]["statistics"][0]["value"], 8);
  // Wins of the second seat and draws count for nobody.
  manager->PlayPVP(false);
  manager->onGameOver(1, false);
  manager->PlayPVP(false);
  manager->onGameOver(-1, true);
  EXPECT_EQ(backend->winCount, 8);
  EXPECT_EQ(fake.Count("UpdateStatistics"), 1);
  manager->uiGameSceneController = nullptr;
}

TEST_F(GameManagerTest, OnlineTurnsComeFromTheNetworkAndATimeoutSurrenders) {
  Build(true);
  Device::SetReachabilityOverride(true);
  manager->PlayOnlineRandomGame(false);
  EXPECT_EQ(Game::gameMode, GameModes::OnlineRandom);
  EXPECT_TRUE(manager->players.empty()) << "the seats come with the room";
  EXPECT_EQ(manager->currentPlayerIndex, -1);
  // The seats are added by hand, as the room would bring them: the local player in seat 0, the
  // opponent in seat 1.
  manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::LocalPlayer, ChipColor::Chip1, 0, false));
  manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::Opponent, ChipColor::Chip2, 1, false));
  manager->SetPlayersTurn(0, -1);
  EXPECT_EQ(Status(), "Your Turn");
  EXPECT_TRUE(manager->playerTurnTween.IsActive()) << "the status line pulses on the local turn";
  TapAndLand(2);
  EXPECT_EQ(manager->currentPlayerIndex, 0) << "online, the drop does not hand the turn on by itself";
  EXPECT_TRUE(manager->currentPlayer()->playedCurrentTurn);
  // Stands for the network's hand-over, the step that moves an online turn on after the drop.
  manager->SetPlayersTurn(1, 2);
  EXPECT_EQ(Status(), "Opponent's Turn");
  EXPECT_TRUE(manager->playerTurnTween.IsPaused());
  // Pausing the pulse must also put the text back to its normal size, or it would stay at whatever
  // scale the pulse had reached.
  EXPECT_EQ(manager->statusText->gameObject()->rect().localScale, Vec2(1, 1));
  // The local turn runs out: the other seat wins through the network.
  manager->SetPlayersTurn(0, 9);
  // The timer handler is called directly instead of letting the time run out. Seat 0 had already
  // played an earlier turn, so this works only if SetPlayersTurn clears its played mark.
  manager->OnOnlineTurnTimer();
  EXPECT_EQ(manager->currentPlayerIndex, 1);
  EXPECT_TRUE(manager->players[0]->playedCurrentTurn);
  // A turn already played does not run out.
  manager->SetPlayersTurn(0, 9);
  // Marks the turn as played without dropping a chip, so the timer call that follows must leave
  // the turn with seat 0.
  manager->currentPlayer()->OnTurn();
  manager->OnOnlineTurnTimer();
  EXPECT_EQ(manager->currentPlayerIndex, 0);
  // A seat that does not exist only changes the index and the status line.
  manager->SetPlayersTurn(5, -1);
  EXPECT_EQ(Status(), "Opponent's Turn");
  // The winner's profile name on the status line.
  manager->players[1]->playerProfile = PlayerProfileCC("Ann", "A1", 3, "", 10, 2);
  // Seat 1 now has a profile, so its name replaces the general wording for the winner.
  manager->onGameOver(1, false);
  EXPECT_EQ(Status(), "Ann won");
}

TEST_F(GameManagerTest, OnceTheRoomsConnectionIsLostNoDropLandsAndNoTurnRunsOutUntilARoomIsEntered) {
  Build(true);
  Device::SetReachabilityOverride(true);
  PhotonManager* photon = GameObject::Create("PhotonManager")->AddComponent<PhotonManager>();
  engine->Advance(0.1);
  // A match in a room: this device's seat 0 on move, the opponent the disguised computer.
  Game::gameMode = GameModes::OnlineRandom;
  manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::LocalPlayer, ChipColor::Chip1, 0, false));
  manager->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::Opponent, ChipColor::Chip2, 1, true));
  manager->SetPlayersTurn(0, -1);

  photon->OnDisconnected(realtime::DisconnectCause::Timeout, 0, "the connection was lost");
  ASSERT_TRUE(photon->connectionLost());
  Tap(3);
  board->OnCellTap(0, Vec2(4, 0), false, true);  // a computer's drop, as the disguised opponent plays
  engine->Advance(1.0);
  EXPECT_EQ(ChipsOnBoard(), 0);
  EXPECT_EQ(vibrations->light + vibrations->medium, 0) << "ignored without feedback, as with no internet";
  manager->OnOnlineTurnTimer();
  EXPECT_EQ(manager->currentPlayerIndex, 0) << "no surrender on a dead connection";
  EXPECT_FALSE(manager->players[0]->playedCurrentTurn);

  // The room entered again (the rejoin): the match takes drops again.
  realtime::RoomInfo room;
  room.name = "OnlineRandom_10:00:00";
  photon->OnJoinedRoom(room);
  EXPECT_FALSE(photon->connectionLost());
  TapAndLand(3);
  EXPECT_EQ(ChipsOnBoard(), 1);
  // A local mode never asks the rooms.
  photon->OnDisconnected(realtime::DisconnectCause::Timeout, 0, "the connection was lost");
  ASSERT_NO_FATAL_FAILURE(manager->PlayPVP(false));
  TapAndLand(3);
  EXPECT_EQ(ChipsOnBoard(), 1);
}

TEST_F(GameManagerTest, LeavingAMatchAsksFirstUnlessItIsTheFirstLaunch) {
  Build(true);
  manager->PlayPlayerVsAI(true, true);  // the start-up call: no question
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  // The argument asks for the confirmation. Nobody answers it here, so the running match and its
  // mode must stay as they are.
  manager->PlayPVP(true);
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI) << "waits for the answer to \"Leave\" or \"Cancel\"";
  manager->PlayPlayerVsAI(false, true);
  manager->PlayOnlineRandomGame(true);
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  // Without the confirmation the change takes effect within the call.
  manager->PlayPVP(false);
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsPlayer);
}

TEST_F(GameManagerTest, LeaveCreatesTheNewMatchAndCancelKeepsTheOldOne) {
  GameObject::Create("Dialogs")->AddComponent<DialogBox>();
  Build(true);
  manager->PlayPlayerVsAI(true, true);
  // Puts a chip on the board, so that a match kept after Cancel can be told from a new, empty one.
  TapAndLand(3);
  // Cancel comes first because Leave replaces the match that both rounds start from.
  for (bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "Leave" : "Cancel");
    manager->PlayPVP(true);
    // Gives the dialog time to open on the virtual clock before its texts are read and a button is
    // pressed.
    engine->Advance(0.6);
    Dialog* dialog = DialogBox::mInst->messageBox();
    ASSERT_TRUE(DialogBox::showingDialog());
    std::string title = dialog->title->text;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& c : title) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(title, "alert") << "the overlay may write titles in capitals";
    EXPECT_EQ(dialog->body->text, "Are you sure \n you want to leave the game?");
    EXPECT_EQ(dialog->yesButtonText->text, "Leave");
    EXPECT_EQ(dialog->noButtonText->text, "Cancel");
    if (leave) {
      dialog->OnButtonYes();
    } else {
      dialog->OnButtonNo();
    }
    engine->Advance(0.6);
    EXPECT_EQ(Game::gameMode, leave ? GameModes::PlayerVsPlayer : GameModes::PlayerVsAI);
    if (leave) {
      EXPECT_EQ(ChipsOnBoard(), 0);
    } else {
      EXPECT_GT(ChipsOnBoard(), 0) << "the match goes on after Cancel";
    }
  }
}

TEST_F(GameManagerTest, ANewMatchClearsTheBoardTheOutlineAndTheInvitation) {
  Build(true);
  manager->PlayPVP(false);
  // The only gap in the row is column 3, with three chips of one colour on each side, so a drop
  // there by either seat completes four and ends the match.
  PaintBoard(*board, {"XXX.OOO"});
  TapAndLand(3);
  ASSERT_TRUE(manager->gameOver);
  GameObject* outline = manager->winPatternOutline->gameObject();
  EXPECT_TRUE(outline->activeSelf());
  // Set by hand, so that the new match has an accepted invitation to clear.
  Game::acceptingInvite = true;
  manager->PlayPlayerVsAI(false, false);
  EXPECT_FALSE(manager->gameOver);
  EXPECT_FALSE(outline->activeSelf());
  // Hiding the outline is not enough: it must also return to its default size, so that the next
  // win does not start from this one's.
  EXPECT_EQ(outline->rect().sizeDelta, manager->winPatternOutlineDefaultSize);
  EXPECT_FALSE(Game::acceptingInvite);
  EXPECT_EQ(ChipsOnBoard(), 0);
}

}  // namespace
}  // namespace fourinarow::testing
