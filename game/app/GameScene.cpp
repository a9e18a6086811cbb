// The play scene's builder: the areas in their fixed order.
#include "app/GameScene.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/BackendScreens.h"
#include "app/MainScreensBuilder.h"
#include "app/OnlineMatchLinks.h"
#include "app/SceneServices.h"

#include "backend/PlayFabManager.h"
#include "match/GameManager.h"
#include "match/MatchObjects.h"
#include "match/SceneData.h"
#include "online/PhotonManager.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "scene/UIGameSceneController.h"
#include "services/Vibrations.h"
#include "ui/Dialog.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// The section "online": {"photonID": "...", "photonChatID": "...", "showLogs": false,
// "standInNames": ["...", ...]}; members that are missing keep the component's defaults. The
// made-up guests get one of the match's avatars (`avatarCount`).
void ApplyOnlineSceneData(const nlohmann::json& sceneData, size_t avatarCount, PhotonManager& photon) {
  photon.standInAvatarCount = static_cast<int>(std::max<size_t>(1, avatarCount));
  auto section = sceneData.find("online");
  if (section == sceneData.end() || !section->is_object()) return;
  if (auto names = section->find("standInNames"); names != section->end() && names->is_array()) {
    photon.standInNames.clear();
    for (const auto& name : *names)
      if (name.is_string() && !name.get<std::string>().empty()) photon.standInNames.push_back(name.get<std::string>());
  }
  if (auto id = section->find("photonID"); id != section->end() && id->is_string()) photon.photonID = id->get<std::string>();
  if (auto id = section->find("photonChatID"); id != section->end() && id->is_string())
    photon.photonChatID = id->get<std::string>();
  if (auto logs = section->find("showLogs"); logs != section->end() && logs->is_boolean()) photon.showLogs = logs->get<bool>();
}

}  // namespace

Result<GameSceneObjects> BuildGameScene(Engine& engine, const GameOptions& options, const ScenePlatform& platform) {
  Result<nlohmann::json> sceneData = LoadSceneDataFile(options.assetDir / "scenes" / "GameScene.json");
  if (!sceneData.ok()) return sceneData.status();
  Result<BoardSceneData> board = ReadBoardSceneData(*sceneData);
  if (!board.ok()) return board.status();
  Result<MatchSceneData> match = ReadMatchSceneData(*sceneData);
  if (!match.ok()) return match.status();

  GameSceneObjects scene;
  // 1. The interface root.
  scene.canvas = GameObject::Create("Canvas");
  scene.canvas->rect().StretchToParent();

  // 2. Services of the scene (sound, haptics, advertising) belong here, before anything uses them;
  //    a Vibrations component already in the scene is picked up.
  for (GameObject* root : engine.roots())
    if (!scene.vibrations) scene.vibrations = root->GetComponentInChildren<Vibrations>(true);
  Result<SceneServices> services = BuildSceneServices(options);
  if (!services.ok()) return services.status();
  if (!scene.vibrations) scene.vibrations = services->vibrations;
  if (platform.shareSheet) UIGameSceneController::shareSheet = platform.shareSheet;

  // 3. The main screens (the main scene controller), before the match that refers to them.
  Result<MainScreensSceneData> mainScreensData = ReadMainScreensSceneData(*sceneData);
  if (!mainScreensData.ok()) return mainScreensData.status();
  MainScreens mainScreens = BuildMainScreens(scene.canvas, *mainScreensData);
  scene.uiGameSceneController = mainScreens.controller;
  //    What the back end shows during the login, and the back key of the loading layer's cancel
  //    button, go to this controller.
  services->playFabManager->screens = DefaultScreens(scene.uiGameSceneController);
  Dialog::backKeyHandler = [controller = Ref<UIGameSceneController>(scene.uiGameSceneController)] {
    if (controller) controller->HandleBack();
  };

  // 4. The board and the match controller.
  if (options.testingAIvsAI) match->testingAIvsAI = true;
  MatchObjects objects =
      BuildMatchObjects(scene.canvas, *board, *match, {scene.vibrations, scene.uiGameSceneController});
  scene.board = objects.board;
  scene.gameManager = objects.gameManager;
  //    The solver's opening book, when the assets have one (the levels play without it, slower).
  if (std::ifstream in(options.assetDir / "solver" / "opening-book.txt"); in) {
    std::ostringstream text;
    text << in.rdbuf();
    auto book = std::make_shared<rules::OpeningBook>();
    if (book->Parse(text.str())) scene.gameManager->openingBookData = std::move(book);
    else Log::Warning("assets/solver/opening-book.txt: not a book, the levels play without it");
  }
  PlaceBoardInGameScreen(mainScreens, scene.board);

  //    The multiplayer component (it survives scene loads) reaches this scene's match, board and
  //    main screens through its links, and takes the scene's settings of the room service.
  if (PhotonManager* photon = PhotonManager::instance) {
    ApplyOnlineSceneData(*sceneData, match->gameData.avatars.size(), *photon);
    photon->SetMatch(MakeOnlineMatch(scene.gameManager, scene.board, scene.uiGameSceneController));
  }

  // 5. The overlay (dialogs, loading layer, toasts) goes last, above everything; the version gate,
  //    which fetches its document on the first frame, shows its dialogs there.
  DialogBox* overlay = BuildOverlay(scene.canvas);
  //    A notice that comes during the splash (the first match's, a friend's presence) waits for the
  //    game screen: the splash and the guest login over it show none.
  overlay->holdToastsWhile = [controller = Ref<UIGameSceneController>(scene.uiGameSceneController)] {
    UIScreen* splash = controller ? controller->GetScreen(UIScreens::SplashScreen) : nullptr;
    return splash && splash->IsActive();
  };
  scene.redirect = BuildRedirectSystem(*sceneData, services->playFabManager->settings.serverUrl);
  //    The ad card goes above even the dialogs (an interstitial may come over the quit question);
  //    the banner strip goes just before the main screens, under every window and dialog.
  BuildAdvertising(scene.canvas, mainScreens.controller->gameObject(), *sceneData,
                   services->playFabManager->settings.serverUrl);
  return scene;
}

}  // namespace fourinarow
