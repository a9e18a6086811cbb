// The fixture of the main scene's tests: the real play scene (the same builder the game uses) on a
// headless engine and the virtual clock, with an in-memory preference store, a pointer event
// system, and helpers to tap objects, read the dialog overlay and wait on conditions.
//
// The back end is whatever `serverUrl` names: a real fourinarow-server for the start-up tests, a
// closed port elsewhere (a login then fails at once with 1123).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/GameOptions.h"
#include "app/GameScene.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/MainThreadQueue.h"
#include "platform/Random.h"
#include "platform/RectTransform.h"
#include "platform/store/KeyValueStore.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/EventSystem.h"
#include "platform/widgets/Widgets.h"
#include "scene/UIGameSceneController.h"
#include "state/Game.h"
#include "state/PlayerPreference.h"
#include "ui/Dialog.h"
#include "ui/DialogBox.h"

namespace fourinarow::testing {

// A port nothing listens on: requests fail at once as "service unavailable".
inline constexpr const char* CLOSED_SERVER = "http://127.0.0.1:1";

class MainSceneTest : public ::testing::Test {
 public:  // the helpers are used from the tests' tables of lambdas too
  static constexpr float FRAME = 1.0f / 60.0f;

  void SetUp() override {
    KeyValueStore::SetShared(&store);
    Device::SetReachabilityOverride(true);
    Device::SetScreen(540, 960);
    Device::SetUniqueIdentifier(UniqueDeviceId());
    Random::InitState(11);
  }

  void TearDown() override { CloseScene(); }

  // A device id of its own for every test, so the accounts on a shared server never meet.
  static std::string UniqueDeviceId() {
    static int counter = 0;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("ui-test-") + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(getpid()) +
           "-" + std::to_string(++counter);
  }

  // Builds the play scene on a new engine (a new run of the app over the same preferences: the new
  // engine starts the run's state afresh).
  void OpenScene(const std::string& serverUrl = CLOSED_SERVER) {
    CloseScene();
    engine = std::make_unique<Engine>();
    GameOptions options;
    const char* assets = std::getenv("FOURINAROW_ASSET_DIR");
    options.assetDir = assets ? assets : "assets";
    options.server = serverUrl;
    engine->RegisterScene(1, Game::GAMESCENENAME, [this, options](Engine& e) {
      auto built = BuildGameScene(e, options);
      ASSERT_TRUE(built.ok()) << built.status().message();
      scene = *built;
      GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    });
    engine->LoadScene(1);
    controller = scene.uiGameSceneController;
    ASSERT_NE(controller, nullptr);
  }

  void CloseScene() {
    engine.reset();
    scene = {};
    controller = nullptr;
  }

  // Opens the scene as it is after a login earlier in this run: straight to the game screen, where
  // the match against the computer opens one second after the start.
  // `beforeStart` runs after the scene is built and before its first frame.
  void OpenGameScreen(bool tutorialSeen = true, const std::function<void()>& beforeStart = {}) {
    PlayerPreference::SetupGamePreferenceOnFirstLaunch();
    PlayerPreference::SetDidShowTutorial(tutorialSeen);
    OpenScene();
    PlayFabManager::instance->loggedInToCurrentSession = true;
    if (beforeStart) beforeStart();
    ASSERT_TRUE(RunUntil([&] { return GameManager::instance && GameManager::instance->players.size() == 2; }, 5));
    Advance(0.6);  // fades done
  }

  // An online random match between this device (seat 0) and a remote opponent "Rival", with no turn
  // set yet.
  void StartOnlineMatchAgainstRival() {
    game()->ResetBoard();
    game()->ResetPlayersList();
    Game::gameMode = GameModes::OnlineRandom;
    game()->CreateOnlinePlayerEntity(std::make_shared<Player>(PlayerType::LocalPlayer, ChipColor::Chip1, 0, false));
    game()->CreateOnlinePlayerEntity(std::make_shared<Player>(
        PlayerType::Opponent, ChipColor::Chip2, 1, false, PlayerProfileCC("Rival", "R1", 4, "", 10, 7)));
  }

  void Step() { engine->Step(FRAME); }
  void Advance(double seconds) { engine->Advance(seconds, FRAME); }

  // Steps frames until `done` or `gameSeconds` of game time. Back-end answers arrive from a worker
  // thread in real time, so each frame also leaves it a moment.
  bool RunUntil(const std::function<bool()>& done, double gameSeconds, bool realTime = false) {
    double end = Time::time() + gameSeconds;
    while (!done()) {
      if (Time::time() >= end) return false;
      Step();
      if (realTime) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // --- The screens ------------------------------------------------------------------------------
  bool ScreenShown(UIScreens screen) const {
    UIScreen* s = controller->GetScreen(screen);
    return s && s->IsActive();
  }
  bool WindowOpen(UIWindows window) const {
    UIWindow* w = controller->GetWindow(window);
    return w && w->IsActive();
  }

  // --- The overlay --------------------------------------------------------------------------
  Dialog* overlay() const { return DialogBox::mInst ? DialogBox::mInst->messageBox() : nullptr; }
  std::string DialogTitle() const { return overlay() && overlay()->title ? overlay()->title->text : ""; }
  std::string DialogBody() const { return overlay() && overlay()->body ? overlay()->body->text : ""; }
  std::string LoadingText() const {
    return DialogBox::showingLoadingScreen() && overlay()->loadingText ? overlay()->loadingText->text : "";
  }
  std::string ToastText() const {
    Dialog* d = overlay();
    return d && d->toastScreen && d->toastScreen->activeSelf() && d->toastText ? d->toastText->text : "";
  }
  // Presses the dialog's first (OK / Yes) or second (No) button and lets its fade finish.
  void AnswerDialog(bool yes) {
    ASSERT_TRUE(DialogBox::showingDialog());
    if (yes) {
      overlay()->OnButtonYes();
    } else {
      overlay()->OnButtonNo();
    }
    Advance(0.6);
  }

  // --- Input --------------------------------------------------------------------------------
  // A tap (press and release without moving) at the centre of an object.
  void Tap(GameObject* object) {
    ASSERT_NE(object, nullptr);
    Vec2 screen = CanvasScaler::CanvasToScreen(Layout::WorldPosition(object));
    EventSystem::current->PointerDown(0, screen);
    EventSystem::current->PointerUp(0, screen);
    Step();
  }
  void PressKey(KeyCode key) {
    Input::PressKey(key);
    Step();
  }

  GameManager* game() const { return GameManager::instance; }
  std::string StatusLine() const { return game() ? game()->statusLine() : ""; }

  KeyValueStore store = KeyValueStore::InMemory();
  std::unique_ptr<Engine> engine;
  GameSceneObjects scene;
  UIGameSceneController* controller = nullptr;
};

}  // namespace fourinarow::testing
