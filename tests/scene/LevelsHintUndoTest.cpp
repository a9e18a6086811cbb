// The computer's levels, the hint and the undo through the real play scene on the virtual clock:
// the level chosen in the pause window is kept and shown on the opponent panel, a solver level's
// search answers through the main-thread queue and a new match cancels it, and the hint and undo
// buttons and keys against the computer, in pass-and-play, after the end and online, and where the
// buttons show and take presses.
#include <chrono>
#include <functional>
#include <thread>

#include "MainSceneFixture.h"

namespace fourinarow::testing {
namespace {

class LevelsHintUndoTest : public MainSceneTest {
 public:
  FourInARow* board() const { return scene.board; }
  size_t Chips() const { return board()->cells.size() - board()->GetAllEmptyCells().size(); }
  GameObject* GameScreenObject(const char* name) const {
    return controller->GetScreen(UIScreens::GamePlayScreen)->gameObject()->Find(name);
  }
  // Waits (frames on the virtual clock, a little real time for the solver's thread) until a person
  // here may move and no chip falls.
  bool WaitForMyTurn(double seconds = 10) {
    return RunUntil([&] { return controller->LocalHumanMayMove() && !board()->tweeningChip; }, seconds, true);
  }
  // Waits on the real clock for the hint's search on its worker thread (slow in a debug build under
  // the sanitizers), stepping frames meanwhile.
  bool WaitForHint(int count, double realSeconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (board()->hintsShown != count) {
      if (std::chrono::steady_clock::now() >= end) return false;
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void StartPassAndPlay() {
    controller->PlayPVP();
    Advance(0.6);
    AnswerDialog(true);
    Advance(0.6);
    ASSERT_EQ(Game::gameMode, GameModes::PlayerVsPlayer);
  }
};

TEST_F(LevelsHintUndoTest, ThePauseWindowsLevelIsKeptAndShownOnTheOpponentPanel) {
  OpenGameScreen();
  EXPECT_EQ(controller->opponentNameLabel->text, "AI");
  controller->ShowPauseWindow();
  Advance(0.6);
  ASSERT_TRUE(controller->aiLevelLabel);
  EXPECT_EQ(controller->aiLevelLabel->text, "AI LEVEL: CLASSIC");
  GameObject* button = controller->aiLevelLabel->gameObject()->parent();
  const char* shown[] = {"AI LEVEL: EASY", "AI LEVEL: MEDIUM", "AI LEVEL: HARD"};
  for (const char* text : shown) {
    Tap(button);
    EXPECT_EQ(controller->aiLevelLabel->text, text);
  }
  EXPECT_EQ(PlayerPreference::aiLevel(), static_cast<int>(rules::Level::Hard));
  EXPECT_EQ(controller->opponentNameLabel->text, "AI \u00B7 Hard");
  EXPECT_EQ(game()->aiLevel(1), rules::Level::Hard);
  // Past Perfect it comes round to Classic.
  Tap(button);
  Tap(button);
  EXPECT_EQ(controller->aiLevelLabel->text, "AI LEVEL: CLASSIC");
  EXPECT_EQ(controller->opponentNameLabel->text, "AI");
  Tap(button);
  Tap(button);
  Tap(button);
  // The next run of the game starts with it.
  OpenGameScreen();
  EXPECT_EQ(controller->opponentNameLabel->text, "AI \u00B7 Hard");
  // The computer-against-computer run and online play keep the classic opponent.
  game()->testingAIvsAI = true;
  EXPECT_EQ(game()->aiLevel(1), rules::Level::Classic);
  game()->testingAIvsAI = false;
  Game::gameMode = GameModes::OnlineRandom;
  EXPECT_EQ(game()->aiLevel(1), rules::Level::Classic);
}

TEST_F(LevelsHintUndoTest, TheSolversAnswerComesThroughTheQueueAndANewMatchCancelsIt) {
  PlayerPreference::SetupGamePreferenceOnFirstLaunch();
  PlayerPreference::SetAILevel(static_cast<int>(rules::Level::Perfect));
  OpenGameScreen();
  ASSERT_TRUE(WaitForMyTurn());
  // The player drops; the computer answers from its search, whose result the queue delivers.
  PressKey(KeyCode::Down);
  ASSERT_TRUE(RunUntil([&] { return board()->solverWorker().busy(); }, 5));
  ASSERT_TRUE(WaitForMyTurn());
  EXPECT_EQ(Chips(), 2u);
  EXPECT_FALSE(board()->solverWorker().busy());
  EXPECT_EQ(board()->solverWorker().cancelledCount(), 0);

  // The next drop starts a search; a new match comes before its answer: it is dropped.
  PressKey(KeyCode::Down);
  ASSERT_TRUE(RunUntil([&] { return board()->solverWorker().busy(); }, 5));
  controller->PlayPVP();  // asks first: the board is still the old one
  Advance(0.6);
  AnswerDialog(true);
  EXPECT_EQ(board()->solverWorker().cancelledCount(), 1);
  EXPECT_FALSE(board()->solverWorker().busy());
  Advance(3);
  EXPECT_EQ(Chips(), 0u) << "no chip of the old search on the new board";
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsPlayer);
}

TEST_F(LevelsHintUndoTest, HintAndUndoAgainstTheComputerByButtonAndKey) {
  OpenGameScreen();
  ASSERT_TRUE(WaitForMyTurn());
  EXPECT_FALSE(controller->CanUndo()) << "nothing to take back yet";
  ASSERT_TRUE(controller->CanHint());

  // The hint by its button: the landing cell of the best column is marked for a moment. On the
  // empty board that is the centre column.
  Tap(GameScreenObject("HintButton"));
  ASSERT_TRUE(WaitForHint(1));
  GameObject* mark = board()->cellSelectionImage->gameObject();
  EXPECT_TRUE(mark->activeSelf());
  FourInARow::Cell* centre = board()->GetCell(rules::Board(7, 6).LandingCell(3));
  EXPECT_EQ(mark->rect().anchoredPosition, board()->GetCellRect(*centre)->rect().anchoredPosition);
  Advance(FourInARow::HINT_SECONDS - 0.2);
  EXPECT_TRUE(mark->activeSelf());
  Advance(0.4);
  EXPECT_FALSE(mark->activeSelf());

  // Two drops and the computer's two replies; the undo key takes back one pair at a time.
  PressKey(KeyCode::Down);
  ASSERT_TRUE(WaitForMyTurn());
  PressKey(KeyCode::Down);
  ASSERT_TRUE(WaitForMyTurn());
  ASSERT_EQ(Chips(), 4u);
  PressKey(KeyCode::U);
  EXPECT_EQ(Chips(), 2u);
  EXPECT_TRUE(controller->LocalHumanMayMove()) << "still the player's turn";
  // By the button the next pair goes.
  Tap(GameScreenObject("UndoButton"));
  EXPECT_EQ(Chips(), 0u);
  Advance(0.5);
  EXPECT_EQ(board()->uiChips.size(), 0u);
  // Play goes on from the empty board: the player drops, the computer replies.
  PressKey(KeyCode::Down);
  ASSERT_TRUE(WaitForMyTurn());
  EXPECT_EQ(Chips(), 2u);

  // The H key asks for the hint too.
  PressKey(KeyCode::H);
  ASSERT_TRUE(WaitForHint(2));

  // After the end of the match neither is offered.
  game()->onGameOver(0, false);
  EXPECT_FALSE(controller->CanUndo());
  EXPECT_FALSE(controller->CanHint());
  const size_t chips = Chips();
  PressKey(KeyCode::Backspace);
  EXPECT_EQ(Chips(), chips);
}

TEST_F(LevelsHintUndoTest, PassAndPlayUndoesOneDropAndOnlineOffersNeither) {
  OpenGameScreen();
  StartPassAndPlay();
  ASSERT_TRUE(WaitForMyTurn());
  EXPECT_EQ(game()->currentPlayerIndex, 0);
  PressKey(KeyCode::Down);
  ASSERT_TRUE(WaitForMyTurn());
  EXPECT_EQ(game()->currentPlayerIndex, 1);
  EXPECT_TRUE(controller->CanHint()) << "for the second player too";
  PressKey(KeyCode::Backspace);
  EXPECT_EQ(Chips(), 0u);
  EXPECT_EQ(game()->currentPlayerIndex, 0) << "the turn goes back to who dropped";
  PressKey(KeyCode::Down);
  ASSERT_TRUE(WaitForMyTurn());
  EXPECT_EQ(Chips(), 1u);
  EXPECT_EQ(game()->currentPlayerIndex, 1);

  StartOnlineMatchAgainstRival();
  game()->SetPlayersTurn(0, -1);
  Step();
  EXPECT_FALSE(controller->CanHint());
  EXPECT_FALSE(controller->CanUndo());
  PressKey(KeyCode::H);
  Advance(0.5);
  EXPECT_EQ(board()->hintsShown, 0);
}

TEST_F(LevelsHintUndoTest, TheButtonsShowOfflineOnlyAndTakePressesOnlyWhenTheyAct) {
  OpenGameScreen();
  ASSERT_TRUE(WaitForMyTurn());
  Button* hint = GameScreenObject("HintButton")->GetComponent<Button>();
  Button* undo = GameScreenObject("UndoButton")->GetComponent<Button>();
  ASSERT_TRUE(hint && undo);
  ASSERT_EQ(controller->hintButton.get(), hint);
  ASSERT_EQ(controller->undoButton.get(), undo);

  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool shown, hintPressable, undoPressable;
  };
  // One match after another on the same scene: each row starts where the one before left it.
  const Case cases[] = {
      {"against the computer, nothing dropped yet", [] {}, true, true, false},
      {"against the computer, one pair dropped", [&] {
         PressKey(KeyCode::Down);
         ASSERT_TRUE(WaitForMyTurn());
       }, true, true, true},
      {"a chip falling, then the computer to move", [&] { PressKey(KeyCode::Down); }, true, false, false},
      {"the match over", [&] {
         ASSERT_TRUE(WaitForMyTurn());
         game()->onGameOver(0, false);
       }, true, false, false},
      {"the next match, which the computer opened as the loser", [&] {
         ASSERT_TRUE(RunUntil([&] { return Chips() == 1; }, 10, true));
         ASSERT_TRUE(WaitForMyTurn());
       }, true, true, false},
      {"pass and play, the first drop made", [&] {
         StartPassAndPlay();
         ASSERT_TRUE(WaitForMyTurn());
         PressKey(KeyCode::Down);
         ASSERT_TRUE(WaitForMyTurn());
       }, true, true, true},
      {"online, this player to move", [&] {
         StartOnlineMatchAgainstRival();
         game()->SetPlayersTurn(0, -1);
       }, false, false, false},
      {"online, the opponent to move", [&] { game()->SetPlayersTurn(1, -1); }, false, false, false},
      {"online, the match over", [&] { game()->onGameOver(1, false); }, false, false, false},
      {"against the computer again", [&] {
         controller->PlayPlayerVsAI(false);
         Advance(0.6);
         ASSERT_TRUE(WaitForMyTurn());
       }, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    Step();
    EXPECT_EQ(hint->gameObject()->activeInHierarchy(), c.shown);
    EXPECT_EQ(undo->gameObject()->activeInHierarchy(), c.shown);
    EXPECT_EQ(hint->interactable, c.hintPressable);
    EXPECT_EQ(undo->interactable, c.undoPressable);
    // What a press would do agrees with what the button shows.
    EXPECT_EQ(c.shown && controller->CanHint(), c.hintPressable);
    EXPECT_EQ(c.shown && controller->CanUndo(), c.undoPressable);
  }

  // A tap where the hidden online buttons stood reaches neither.
  StartOnlineMatchAgainstRival();
  game()->SetPlayersTurn(0, -1);
  Step();
  const int hintsBefore = board()->hintsShown;
  Tap(hint->gameObject());
  Advance(0.5);
  EXPECT_EQ(board()->hintsShown, hintsBefore);
}

}  // namespace
}  // namespace fourinarow::testing
