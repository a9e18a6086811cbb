// The game's process-wide state, piece by piece: a table with one row for every registered owner
// that dirties its state and checks it clean again. The table must name exactly the registered
// owners, so a new piece of state without a row (or a row without a registrar) fails here.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backend/AchievementsHandler.h"
#include "backend/Currency.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "online/PhotonManager.h"
#include "online/PushNotificationManager.h"
#include "online/UIChatPanel.h"
#include "platform/Audio.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Event.h"
#include "platform/Haptics.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/MainThreadQueue.h"
#include "platform/net/EnetLink.h"
#include "platform/net/LinkFactory.h"
#include "platform/ProcessState.h"
#include "platform/Random.h"
#include "platform/RectTransform.h"
#include "platform/store/KeyValueStore.h"
#include "platform/tween/Tween.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/EventSystem.h"
#include "scene/UIGameSceneController.h"
#include "services/AdsManager.h"
#include "services/GameRedirectSystem.h"
#include "services/ExtensionUtils.h"
#include "services/SingletonScriptableObject.h"
#include "services/SingletonTemplate.h"
#include "services/SoundManager.h"
#include "state/Game.h"
#include "state/PlayerPreference.h"
#include "ui/Dialog.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// A pointer that names no live object: what a singleton's `instance` holds when its object went
// away without clearing it. Never dereferenced.
template <typename T>
T* Stale() {
  alignas(std::max_align_t) static unsigned char bytes[1];
  return reinterpret_cast<T*>(bytes);
}

struct TestAsset : SingletonScriptableObject<TestAsset> {};

std::vector<float> Draws() {
  std::vector<float> out;
  for (int i = 0; i < 4; ++i) out.push_back(Random::value());
  return out;
}
std::vector<unsigned> Shuffles() {
  std::vector<unsigned> out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned>(ExtensionUtils::rng()()));
  return out;
}

class ProcessStateTest : public ::testing::Test {
 protected:
  struct Piece {
    std::string name;
    bool needsEngine = false;  // only a live component can set it
    std::function<void()> dirty;
    std::function<bool()> clean;
  };

  // Keeps a listener on `event` (dropped by its owner's reset).
  template <typename... Args>
  void Listen(Event<Args...>& event) {
    held.push_back(event.Subscribe([](Args...) {}));
  }
  bool NoneHeld() const {
    for (const Subscription& s : held)
      if (s.IsSubscribed()) return false;
    return true;
  }

  std::vector<Piece> Pieces() {
    return {
        {"UIGameSceneController", false, [] { UIGameSceneController::shareSheet = [](auto&, auto&, auto&) {}; },
         [] { return !UIGameSceneController::shareSheet; }},
        {"GameManager", false, [] { GameManager::instance = Stale<GameManager>(); },
         [] { return GameManager::instance == nullptr; }},
        {"FourInARow", false, [this] { Listen(FourInARow::onGameOverEvent), Listen(FourInARow::onTurnEvent); },
         [] { return !FourInARow::onGameOverEvent.HasListeners() && !FourInARow::onTurnEvent.HasListeners(); }},
        {"PhotonManager", false,
         [this] {
           PhotonManager::instance = Stale<PhotonManager>();
           Listen(PhotonManager::onGameStartEvent);
           Listen(PhotonManager::onPunFriendsReadyEvent);
         },
         [] {
           return !PhotonManager::instance && !PhotonManager::onGameStartEvent.HasListeners() &&
                  !PhotonManager::onPunFriendsReadyEvent.HasListeners();
         }},
        {"PushNotificationManager", false, [] { PushNotificationManager::instance = Stale<PushNotificationManager>(); },
         [] { return PushNotificationManager::instance == nullptr; }},
        {"UIChatPreset", false, [this] { Listen(UIChatPreset::onButtonClick); },
         [] { return !UIChatPreset::onButtonClick.HasListeners(); }},
        {"AchievementsHandler", false, [] { AchievementsHandler::onAchievementComplete = [](const Achievement&) {}; },
         [] { return !AchievementsHandler::onAchievementComplete; }},
        {"Currency", false, [this] { Listen(Currency::OnPlayerCoinsUpdatedEvent); },
         [] { return !Currency::OnPlayerCoinsUpdatedEvent.HasListeners(); }},
        {"PlayFabManager", false,
         [this] {
           PlayFabManager::instance = Stale<PlayFabManager>();
           Listen(PlayFabManager::onLoginEvent);
           Listen(PlayFabManager::onPlayfabSetupCompleteEvent);
         },
         [] {
           return !PlayFabManager::instance && !PlayFabManager::onLoginEvent.HasListeners() &&
                  !PlayFabManager::onPlayfabSetupCompleteEvent.HasListeners();
         }},
        {"PlayerProfile", false,
         [this] {
           PlayerProfile::InitCurrency(100);
           PlayerProfile::SetPlayFabID("DIRTY");
           Listen(PlayerProfile::onPlayerNameUpdatedEvent);
           Listen(PlayerProfile::onPlayerXPModifiedEvent);
         },
         [] {
           bool clean = !PlayerProfile::currency && !PlayerProfile::onPlayerNameUpdatedEvent.HasListeners() &&
                        !PlayerProfile::onPlayerXPModifiedEvent.HasListeners();
           // Created afresh on the next use: it installs the game's XP source again.
           clean = clean && PlayerProfile::playFabID().empty() && Game::playerXPSource;
           Game::playerXPSource = nullptr;
           return clean;
         }},
        {"Dialog", false, [] { Dialog::backKeyHandler = [] {}; }, [] { return !Dialog::backKeyHandler; }},
        {"DialogBox", false, [] { DialogBox::mInst = Stale<DialogBox>(); }, [] { return !DialogBox::mInst; }},
        {"AdsManager", false, [] { AdsManager::instance = Stale<AdsManager>(); }, [] { return !AdsManager::instance; }},
        {"GameRedirectSystem", false,
         [] {
           GameRedirectSystem::showingRedirectDilaog = true;
           GameRedirectSystem::downloadedConfig = true;
         },
         [] { return !GameRedirectSystem::showingRedirectDilaog && !GameRedirectSystem::downloadedConfig; }},
        {"ExtensionUtils", false,
         [this] {
           ExtensionUtils::rng().seed(5);
           seededShuffles = Shuffles();
           ExtensionUtils::rng().seed(5);
         },
         [this] { return Shuffles() != seededShuffles; }},
        {std::string("Resources<") + typeid(TestAsset).name() + ">", false,
         [] { Resources::Add(std::make_shared<TestAsset>()); }, [] { return Resources::LoadAll<TestAsset>().empty(); }},
        {"SingletonTemplate", true, [] { GameObject::Create("Singleton")->AddComponent<SingletonTemplate>(); },
         [] { return !SingletonTemplate::instance; }},
        {"SoundManager", false,
         [this] {
           SoundManager::instance = Stale<SoundManager>();
           Listen(SoundManager::onMusicToggleEvent);
           Listen(SoundManager::onFXToggleEvent);
         },
         [] {
           return !SoundManager::instance && !SoundManager::onMusicToggleEvent.HasListeners() &&
                  !SoundManager::onFXToggleEvent.HasListeners();
         }},
        {"Game", false,
         [this] {
           Game::gameMode = GameModes::OnlinePrivate;
           Game::uiScreen = UIScreens::GamePlayScreen;
           Game::prevUIScreen = UIScreens::MainMenu;
           Game::roomName = "ROOM";
           Game::acceptingInvite = true;
           Game::photonRemoteGameVersion = 7;
           Game::tweeningUI = true;
           Game::curLevel = 3;
           Game::prevLevel = 2;
           Game::normalizedXP = 0.5f;
           Game::playerXPSource = [] { return 99; };
           Listen(Game::onUIStateChangedEvent);
           Listen(Game::onGameNotificationEvent);
           Listen(Game::onMessageRecievedEvent);
           Listen(Game::onFriendRequestEvent);
           Listen(Game::onGameRequestEvent);
         },
         [] {
           return Game::gameMode == GameModes::None && Game::uiScreen == UIScreens::None &&
                  Game::prevUIScreen == UIScreens::None && Game::roomName.empty() && !Game::acceptingInvite &&
                  Game::photonRemoteGameVersion == -1 && !Game::tweeningUI && Game::curLevel == 0 &&
                  Game::prevLevel == 0 && Game::normalizedXP == 0 && !Game::playerXPSource &&
                  !Game::onUIStateChangedEvent.HasListeners() && !Game::onGameNotificationEvent.HasListeners() &&
                  !Game::onMessageRecievedEvent.HasListeners() && !Game::onFriendRequestEvent.HasListeners() &&
                  !Game::onGameRequestEvent.HasListeners();
         }},
        {"PlayerPreference", false, [this] { Listen(PlayerPreference::OnPlayerOfflineCoinsUpdatedEvent); },
         [] { return !PlayerPreference::OnPlayerOfflineCoinsUpdatedEvent.HasListeners(); }},
        {"AudioDevice", false, [] { AudioDevice::SetCurrent(&audio); },
         [] { return AudioDevice::current() != &audio; }},
        {"CanvasScaler", true, [] { GameObject::Create("UI")->AddComponent<CanvasScaler>(); },
         [] { return CanvasScaler::current() == nullptr; }},
        {"Device", false,
         [] {
           Device::SetScreen(100, 200, 320);
           Device::SetHasMainCamera(false);
           Device::SetReachabilityOverride(false);
           Device::SetUniqueIdentifier("dirty-device");
         },
         [] {
           // Without the override the probe answers; loopback counts as a network.
           return Device::screenWidth() == 540 && Device::screenHeight() == 960 && Device::dpi() == 160.0f &&
                  Device::hasMainCamera() && Device::IsNetworkReachable() &&
                  Device::uniqueIdentifier() == "unknown-device";
         }},
        {"Device.keepScreenOn", false, [] { Device::SetKeepScreenOn(true); }, [] { return !Device::keepScreenOn(); }},
        {"EventSystem", false, [] { EventSystem::current = Stale<EventSystem>(); },
         [] { return !EventSystem::current; }},
        {"Haptics", false,
         [] {
           Haptics::current().Play(HapticPattern::Success);
           Haptics::current().Prepare();
           Haptics::SetCurrent(&haptics);
         },
         [] {
           return &Haptics::current() != &haptics && Haptics::current().history().empty() &&
                  !Haptics::current().prepared();
         }},
        {"Input", false,
         [] {
           Input::PressKey(KeyCode::Escape);
           Input::SetAcceleration({1, 0, 0});
         },
         [] {
           Vec3 a = Input::acceleration();
           return !Input::GetKeyDown(KeyCode::Escape) && a.x == 0 && a.y == 0 && a.z == -1;
         }},
        {"KeyValueStore", false,
         [this] {
           KeyValueStore::Shared().SetInt("dirty", 1);  // the stand-in store
           KeyValueStore::SetShared(&store);
         },
         [this] { return &KeyValueStore::Shared() != &store && !KeyValueStore::Shared().HasKey("dirty"); }},
        {"Layout", false, [] { Layout::SetCanvasRect({0, 0, 10, 20}); },
         [] {
           Rect r = Layout::CanvasRect();
           return r.x == 0 && r.y == 0 && r.width == 1080 && r.height == 1920;
         }},
        {"Log", false,
         [this] {
           Log::SetLevel(LogLevel::Error);
           Log::SetSink([this](LogLevel, std::string_view) { ++sunkLines; });
         },
         [this] {
           int before = sunkLines;
           Log::Info("process state: the log writes to standard error again");
           return Log::GetLevel() == LogLevel::Info && sunkLines == before;
         }},
        {"LinkFactory", false, [] { net::SetLinkFactory([] { return std::unique_ptr<net::Link>(); }); },
         [] { return dynamic_cast<net::EnetLink*>(net::MakeLink().get()) != nullptr; }},
        {"MainThreadQueue", false, [] { MainThreadQueue::Post([] {}); },
         [] { return MainThreadQueue::PendingCount() == 0; }},
        {"Random", false,
         [this] {
           Random::InitState(42);
           seededDraws = Draws();
           Random::InitState(42);
         },
         [this] { return Draws() != seededDraws; }},
        {"Tweens", true, [] { Tween::Value(nullptr, 0.0f, 1.0f, 10.0f); }, [] { return Tween::ActiveCount() == 0; }},
    };
  }

  static std::set<std::string> RegisteredNames() {
    std::set<std::string> names;
    for (const ProcessState::Entry& e : ProcessState::Entries()) names.insert(e.name);
    return names;
  }

  static inline SilentAudioDevice audio;
  static inline Haptics haptics;
  KeyValueStore store = KeyValueStore::InMemory();
  std::vector<Subscription> held;
  std::vector<float> seededDraws;
  std::vector<unsigned> seededShuffles;
  int sunkLines = 0;
};

TEST_F(ProcessStateTest, TheTableNamesEveryRegisteredPiece) {
  Resources::LoadAll<TestAsset>();  // a template's state registers on first use
  std::set<std::string> rows;
  for (const Piece& p : Pieces()) rows.insert(p.name);
  EXPECT_EQ(rows, RegisteredNames());
}

TEST_F(ProcessStateTest, OneResetCleansEveryPiece) {
  std::vector<Piece> pieces = Pieces();
  {
    Engine engine;  // for the pieces that only a live component sets; it outlives the reset
    for (const Piece& p : pieces) p.dirty();
    for (const Piece& p : pieces) EXPECT_FALSE(p.clean()) << p.name << " was not dirtied";
    // The dirty checks drew from the generators; dirty them again.
    for (const Piece& p : pieces)
      if (p.name == "Random" || p.name == "ExtensionUtils" || p.name == "PlayerProfile") p.dirty();
    ResetProcessState();
    for (const Piece& p : pieces) {
      SCOPED_TRACE(p.name);
      EXPECT_TRUE(p.clean());
    }
    EXPECT_TRUE(NoneHeld()) << "dropped listeners read as unsubscribed";
  }
}

TEST_F(ProcessStateTest, ANewEngineStartsACleanRunAndKeepsTheHostsSetUp) {
  auto scopeOf = [](const std::string& name) -> std::optional<StateScope> {
    for (const ProcessState::Entry& e : ProcessState::Entries())
      if (e.name == name) return e.scope;
    return std::nullopt;
  };
  std::vector<Piece> pieces = Pieces();
  for (const Piece& p : pieces)
    if (!p.needsEngine) p.dirty();
  Engine engine;
  for (const Piece& p : pieces) {
    if (p.needsEngine) continue;
    SCOPED_TRACE(p.name);
    std::optional<StateScope> scope = scopeOf(p.name);
    ASSERT_TRUE(scope.has_value());
    if (*scope == StateScope::Run) {
      EXPECT_TRUE(p.clean()) << "a new run starts without it";
    } else if (p.name != "Random" && p.name != "ExtensionUtils") {  // checking a generator draws from it
      EXPECT_FALSE(p.clean()) << "the program's set-up survives the new engine";
    }
  }
  EXPECT_EQ(Draws(), seededDraws) << "the seed survives the new engine";
  EXPECT_EQ(Shuffles(), seededShuffles);
}

}  // namespace
}  // namespace fourinarow
