// The main scene controller when a widget it refers to has been destroyed (a panel taken out of the
// scene while the game runs): its fields read as absent from then on, and the flows that used the
// widget go on without it while the rest of the screen keeps working.
#include <functional>
#include <string>
#include <vector>

#include "MainSceneFixture.h"

namespace fourinarow::testing {
namespace {

// Runs one table of cases against the main scene controller, each row naming a widget, a starting
// state, a way to find the widget and the flows to try without it. For each row the test opens the
// scene again, brings it to the starting state, destroys the object it finds and steps one frame.
// The row's flows then check that the controller's fields read as absent, and go on to play, chat
// or switch settings. Members are public because the flows are lambdas that reach the fixture
// through a reference. The rows share one fixture object, so its timeout count is set back before
// each.
class DestroyedWidgetTest : public MainSceneTest {
 public:
  // Destroys `object` (with its children and components) and runs the frame that removes it.
  void DestroyNow(GameObject* object) {
    ASSERT_NE(object, nullptr);
    GameObject::Destroy(object);
    Step();
  }

  // Starts a new pass and play match from the mode button's question.
  void StartPassAndPlay() {
    controller->PlayPVP();
    Advance(0.6);
    AnswerDialog(true);
    Advance(0.6);
    ASSERT_EQ(Game::gameMode, GameModes::PlayerVsPlayer);
  }

  // Sets the seat directly instead of playing a drop, then has the controller start that seat's
  // turn. The callback counts a turn that runs out.
  void Turn(int seat) {
    game()->currentPlayerIndex = seat;
    controller->ChangeLineIndicatorIcon([this] { ++timeouts; });
  }

  size_t EmptyCells() const { return scene.board->GetAllEmptyCells().size(); }

  int timeouts = 0;
};

TEST_F(DestroyedWidgetTest, TheFlowsThatUsedAWidgetGoOnWithoutIt) {
  using C = UIGameSceneController;
  // OnlineTurn also opens the game screen, then adds an online match in which seat 0's turn has
  // already run for 10 seconds.
  enum class Start { GameScreen, GuestLogin, OnlineTurn };
  struct Case {
    const char* widget;
    Start start;
    // Runs just before the destruction, on the controller of the scene then open. A null result is
    // reported by the assertion in DestroyNow.
    std::function<GameObject*(C&)> find;  // what to destroy
    std::function<void(DestroyedWidgetTest&, C&)> flows;
  };
  const Case cases[] = {
      {"the opponent's card", Start::GameScreen, [](C& c) { return c.opponentAvatarRoot.get(); },
       [](DestroyedWidgetTest& t, C& c) {
         // Only the root is destroyed, but its children go with it, so every field that points
         // inside the card has to read as absent.
         EXPECT_FALSE(c.opponentAvatarRoot);
         EXPECT_FALSE(c.opponentNameLabel);
         EXPECT_FALSE(c.opponentStatsLabel);
         EXPECT_FALSE(c.opponentAvatarImage);
         EXPECT_FALSE(c.opponentChipImage);
         EXPECT_FALSE(c.opponentTurnIndicatorImage);
         EXPECT_FALSE(c.addFriendButton);
         t.StartPassAndPlay();
         size_t empty = t.EmptyCells();
         t.PressKey(KeyCode::Down);
         ASSERT_TRUE(t.RunUntil([&] { return t.game()->currentPlayerIndex == 1; }, 3));
         EXPECT_EQ(t.EmptyCells(), empty - 1);
         // The local ring still has to go out when the turn passes, although there is no
         // opponent's ring to light in its place.
         EXPECT_FALSE(c.localPlayerTurnIndicatorImage->gameObject()->activeSelf());
         // These three calls work on the missing card and have no result to check: they pass by
         // returning. The local name afterwards shows that the other card was left alone.
         c.PopulateOpponentProfile(PlayerProfileCC("Rival", "R1", 4, "", 10, 7), ChipColor::Chip2);
         c.AddOpponentAsFriend();
         c.HideOpponentProfile();
         EXPECT_EQ(c.localPlayerNameLabel->text, PlayerProfile::playerName());
       }},
      {"the local player's card", Start::GameScreen, [](C& c) { return c.localPlayerAvatarRoot.get(); },
       [](DestroyedWidgetTest& t, C& c) {
         EXPECT_FALSE(c.localPlayerNameLabel);
         EXPECT_FALSE(c.localPlayerStatsLabel);
         EXPECT_FALSE(c.localPlayerAvatarImage);
         EXPECT_FALSE(c.localPlayerChipImage);
         EXPECT_FALSE(c.localPlayerTurnIndicatorImage);
         c.ContinueToGameScreen();
         t.Advance(0.6);
         t.StartPassAndPlay();
         t.PressKey(KeyCode::Down);
         ASSERT_TRUE(t.RunUntil([&] { return t.game()->currentPlayerIndex == 1; }, 3));
         EXPECT_TRUE(c.opponentTurnIndicatorImage->gameObject()->activeSelf());
       }},
      {"the line indicator", Start::GameScreen, [](C& c) { return c.lineIndicator.get(); },
       [](DestroyedWidgetTest& t, C& c) {
         EXPECT_FALSE(c.lineIndicator);
         EXPECT_FALSE(c.lineIndicatorImage);
         // The keys have nothing to aim with; a tap on the board still plays.
         size_t empty = t.EmptyCells();
         // Without an indicator there is no aimed column, which reads as -1, so Right has no
         // column to start from and Return none to drop into.
         EXPECT_EQ(c.keyboardColumn(), -1);
         t.PressKey(KeyCode::Right);
         t.PressKey(KeyCode::Return);
         EXPECT_EQ(t.EmptyCells(), empty);
         c.TweenLineIndicator(CanvasScaler::CanvasToScreen({0, 0}), true);
         FourInARow* board = t.scene.board;
         // Cells are addressed as row, then column. On an empty board a chip in column 2 lands in
         // row 0, the cell tapped here.
         t.Tap(board->GetCellRect(*board->GetCell(Vec2(0, 2))));
         EXPECT_EQ(t.EmptyCells(), empty - 1);
         EXPECT_EQ(board->GetCell(Vec2(0, 2))->cellColor, ChipColor::Chip1);
         t.StartPassAndPlay();
         EXPECT_EQ(t.EmptyCells(), board->cells.size());
       }},
      {"the local turn ring while the online timer runs", Start::OnlineTurn,
       [](C& c) {
         // The field is tested first, so a missing ring gives null for DestroyNow to report
         // instead of being dereferenced.
         return c.localPlayerTurnIndicatorImage ? c.localPlayerTurnIndicatorImage->gameObject() : nullptr;
       },
       [](DestroyedWidgetTest& t, C& c) {
         EXPECT_FALSE(c.localPlayerTurnIndicatorImage);
         EXPECT_FALSE(c.turnTimer.IsActive());  // the timer went with its ring
         // The next turn resets both rings and times the opponent's as before.
         t.Turn(1);
         Image* opponent = c.opponentTurnIndicatorImage.get();
         ASSERT_NE(opponent, nullptr);
         // A turn lasts 30 seconds, so after 15 the ring is at 1 - 15/30 = 0.5. The next wait ends
         // at 30.2 seconds, past the end. The count stays 0 because the opponent's timer does not
         // call the callback.
         t.Advance(15);
         EXPECT_NEAR(opponent->fillAmount, 0.5f, 0.02f);
         t.Advance(15.2);
         EXPECT_FALSE(opponent->gameObject()->activeSelf());
         EXPECT_EQ(t.timeouts, 0);
         c.HideAllTurnIndicators();
         c.ResetTimer();
       }},
      {"the chat bubble", Start::GameScreen, [](C& c) { return c.chatBubble.get(); },
       [](DestroyedWidgetTest& t, C& c) {
         EXPECT_FALSE(c.chatBubble);
         EXPECT_FALSE(c.chatText);
         c.ShowChatBubble("Hello!");
         // Two seconds after a message the bubble is hidden again; waiting 2.1 seconds runs that
         // delayed step without a bubble too.
         t.Advance(2.1);
         c.ShowChatWindow();
         t.Advance(0.6);
         EXPECT_TRUE(t.WindowOpen(UIWindows::ChatWindow));
       }},
      {"the music switch's tick", Start::GameScreen, [](C& c) { return c.toggleMusicTickMark.get(); },
       [](DestroyedWidgetTest& t, C& c) {
         EXPECT_FALSE(c.toggleMusicTickMark);
         c.ShowPauseWindow();
         t.Advance(0.6);
         ASSERT_TRUE(t.WindowOpen(UIWindows::PauseWindow));
         bool music = PlayerPreference::isMusicEnabled();
         // The preference has to change even with no tick to show it, while the other switch still
         // updates its own tick.
         c.ToggleMusic();
         EXPECT_EQ(PlayerPreference::isMusicEnabled(), !music);
         bool sfx = PlayerPreference::isSFXEnabled();
         c.ToggleSFX();
         EXPECT_EQ(c.toggleSFXTickMark->activeSelf(), !sfx);
       }},
      {"the mode buttons' highlights", Start::GameScreen,
       [](C& c) {  // the row of mode buttons
         // Two levels up from one highlight is the row itself, so destroying it removes all four
         // highlights at once.
         return c.playerVsAISelectedStateImage ? c.playerVsAISelectedStateImage->parent()->parent() : nullptr;
       },
       [](DestroyedWidgetTest& t, C& c) {
         EXPECT_FALSE(c.playerVsAISelectedStateImage);
         EXPECT_FALSE(c.playerVsPlayerSelectedStateImage);
         EXPECT_FALSE(c.onlineRandomSelectedStateImage);
         EXPECT_FALSE(c.onlinePrivateSelectedStateImage);
         t.StartPassAndPlay();
         c.PlayPlayerVsAI(false);
         t.Advance(0.6);
         EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
       }},
      {"a guest avatar choice", Start::GuestLogin,
       [](C& c) { return c.guestAvatars.empty() ? nullptr : c.guestAvatars[0]->gameObject(); },
       [](DestroyedWidgetTest& t, C& c) {
         // The list keeps its slot for the destroyed choice, so the later entries keep their
         // indices. The loop below therefore starts at 1.
         EXPECT_FALSE(c.guestAvatars[0]);
         t.Tap(c.guestAvatars[3]->gameObject());
         for (size_t i = 1; i < c.guestAvatars.size(); ++i) {
           SCOPED_TRACE(i);
           EXPECT_EQ(c.guestAvatars[i]->bgSprite->color,
                     i == 3 ? c.guestAvatarSelectedColor : c.guestAvatarDeselectedColor);
         }
         EXPECT_EQ(PlayFabManager::instance->guestAvatarIndex, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    timeouts = 0;
    if (c.start == Start::GuestLogin) {
      OpenScene();
      Advance(4);
      ASSERT_TRUE(WindowOpen(UIWindows::GuestLoginWindow));
    } else {
      OpenGameScreen();
    }
    if (c.start == Start::OnlineTurn) {
      StartOnlineMatchAgainstRival();
      Turn(0);
      Advance(10);
      // Proves that the timer was running before the ring went, so that finding it stopped
      // afterwards means something.
      ASSERT_TRUE(controller->turnTimer.IsActive());
    }
    DestroyNow(c.find(*controller));
    c.flows(*this, *controller);
  }
}

}  // namespace
}  // namespace fourinarow::testing
