// The play scene's screens (splash and game screen), the controller that runs them, and the boot
// scene. Layout in canvas units of the 1080 x 1920 portrait reference; the top and bottom bars are
// anchored to the canvas's edges so taller screens spread them apart (a phone narrower than the
// reference gets the reference's width and a taller canvas: the scaler's Expand mode).
#include "app/MainScreensBuilder.h"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "app/ScreenKit.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "match/SceneData.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/Widgets.h"
#include "scene/UIGameSceneController.h"
#include "ui/AccelerometerParallax.h"
#include "ui/Animator.h"
#include "ui/DialogOverlay.h"
#include "ui/PlayAnimationWithDelay.h"
#include "ui/UIBootScene.h"
#include "ui/OrientationLayout.h"
#include "ui/ToastPlacement.h"
#include "ui/UIRootScaler.h"
#include "ui/UIScreen.h"

namespace fourinarow {
namespace {

using namespace kit;

constexpr Vec2 TOP{0.5f, 1.0f};
constexpr Vec2 BOTTOM{0.5f, 0.0f};

// The canvas's scaler: one factor from the reference resolution; the root scaler picks the
// reference height by the window's shape.
void EnsureCanvasScaler(GameObject* canvas, const MainScreensSceneData& data) {
  if (!canvas || canvas->GetComponent<CanvasScaler>()) return;
  auto* scaler = canvas->AddComponent<CanvasScaler>();
  scaler->referenceResolution = data.referenceResolution;
  scaler->matchWidthOrHeight = data.matchWidthOrHeight;
  scaler->screenMatchMode = data.screenMatchMode;
  canvas->AddComponent<OrientationLayout>();
  auto* rootScaler = canvas->AddComponent<UIRootScaler>();
  rootScaler->tenXNinHeight = data.tenXNinHeight;
  rootScaler->tenXSixtenHeight = data.tenXSixtenHeight;
  rootScaler->fourXThreeHeight = data.fourXThreeHeight;
  if (Device::hasMainCamera()) rootScaler->uiCam = [] { return Device::aspectRatio(); };
}

// The full-screen backdrop, a little larger than the canvas so the tilt parallax has room.
void Backdrop(GameObject* parent) {
  GameObject* backdrop = GameObject::Create("Backdrop", parent);
  backdrop->rect().StretchToParent();
  backdrop->rect().sizeDelta = {120, 120};
  auto* image = backdrop->AddComponent<Image>();
  image->sprite = Art("background", 720, 1280);
  image->raycastTarget = false;
  backdrop->AddComponent<AccelerometerParallax>()->depth = 1;
}

// A chip that floats up and down near the logo; each starts out of step with the others.
void FloatingChip(GameObject* parent, const char* sprite, Vec2 position, float size, float rotation) {
  Image* chip = Picture(std::string("Float_") + sprite, parent, Art(sprite, 100, 100), position, {size, size});
  chip->gameObject()->rect().rotation = rotation;
  chip->gameObject()->SetActive(false);
  auto* animator = chip->gameObject()->AddComponent<Animator>();
  animator->AddState("Float", Animator::Bob(18.0f, 2.4f));
  chip->gameObject()->AddComponent<PlayAnimationWithDelay>("Float");
  chip->gameObject()->SetActive(true);
}

// A screen panel: stretched, with its opacity group and its UIScreen. Built inactive.
UIScreen* MakeScreen(const char* name, GameObject* parent, UIScreens key) {
  GameObject* panel = Stretched(name, parent);
  panel->SetActive(false);
  panel->AddComponent<CanvasGroup>()->alpha = 0;
  auto* screen = panel->AddComponent<UIScreen>();
  screen->screenName = key;
  return screen;
}

void BuildSplashScreen(GameObject* parent, UIGameSceneController* controller) {
  UIScreen* screen = MakeScreen("SplashScreen", parent, UIScreens::SplashScreen);
  GameObject* panel = screen->gameObject();
  auto* background = Stretched("Background", panel)->AddComponent<Image>();
  background->sprite = Art("background", 720, 1280);  // opaque: nothing of the game shows through

  FloatingChip(panel, "chip1", {-380, 620}, 120, -12);
  FloatingChip(panel, "chip2", {390, 580}, 100, 18);
  FloatingChip(panel, "chip2", {-400, -330}, 90, 8);
  FloatingChip(panel, "chip1", {380, -380}, 130, -6);

  Picture("Logo", panel, Art("logo", 512, 256), {0, 260}, {900, 450});
  Label("Title", panel, "FOUR IN A ROW", {0, -40}, {960, 130}, 100, true, GOLD);
  Label("Tagline", panel, "Line up four to win", {0, -150}, {900, 70}, 46, false, SOFT_TEXT);

  GameObject* wheel = Box("Wheel", panel, {0, 0}, {100, 100});
  Anchor(wheel, BOTTOM, {0, 400});
  auto* wheelImage = wheel->AddComponent<Image>();
  wheelImage->sprite = Icon("spinner");
  wheelImage->raycastTarget = false;
  wheel->AddComponent<LoadingWheel>();
  Text* status = Label("Status", panel, "", {0, 0}, {960, 80}, 42, false, TEXT);
  Anchor(status->gameObject(), BOTTOM, {0, 280});
  // Landscape: the wheel and the status lower, under the tagline of a short canvas.
  if (OrientationLayout* layout = OrientationLayoutOf(panel)) {
    layout->Place(wheel, BOTTOM, {0, 230});
    layout->Place(status->gameObject(), BOTTOM, {0, 110});
  }
  controller->splashScreenStatusLabel = status;
  controller->screens.push_back(screen);
}

// One player's card: the avatar inside its turn ring, the chip, the name and the win count. The
// opponent's card is the mirror image (avatar on the right).
struct PlayerCard {
  GameObject* root = nullptr;
  Image* avatar = nullptr;
  Image* chip = nullptr;
  Image* turnRing = nullptr;
  Text* name = nullptr;
  Text* wins = nullptr;
};

PlayerCard BuildPlayerCard(const char* name, GameObject* parent, Vec2 position, bool mirrored, Color ringColor) {
  PlayerCard card;
  card.root = Box(name, parent, {0, 0}, {480, 250});
  Anchor(card.root, TOP, position);
  Sliced("Card", card.root, Art("panel", 160, 160, 40), {0, 0}, {480, 250}, Color(1, 1, 1, 0.9f));
  float side = mirrored ? 1.0f : -1.0f;
  Vec2 avatarAt{side * 125, 0};

  // The turn ring fills clockwise from the top as an online turn runs; offline it is full.
  card.turnRing = Picture("TurnIndicator", card.root, Art("turn_ring", 128, 128), avatarAt, {214, 214}, ringColor);
  card.turnRing->type = Image::Type::Filled;
  card.turnRing->fillMethod = Image::FillMethod::Radial360;
  card.turnRing->fillOrigin = 0;
  card.turnRing->fillAmount = 1;
  card.turnRing->gameObject()->SetActive(false);
  card.turnRing->gameObject()->AddComponent<ToastKeepClear>();  // the online turn's time left
  card.avatar = Picture("Avatar", card.root, Art("avatar_0", 128, 128), avatarAt, {168, 168});
  card.chip = Picture("Chip", card.root, Art("chip1", 100, 100), avatarAt + Vec2(side * -62, -62), {66, 66});

  // Name and wins beside the avatar, aligned away from it.
  Text::Alignment align = mirrored ? Text::Alignment::MiddleRight : Text::Alignment::MiddleLeft;
  card.name = Label("Name", card.root, "Player", {-side * 100, 42}, {240, 70}, 46, true, TEXT, align);
  Picture("Trophy", card.root, Icon("icon_trophy"), {-side * 5, -46}, {56, 56});
  card.wins = Label("Wins", card.root, "0", {-side * 130, -46}, {150, 60}, 44, true, GOLD, align);
  return card;
}

// A mode button: a gold highlight behind an indigo face with an icon and a label.
GameObject* ModeButton(const char* name, GameObject* parent, float x, const char* icon, const char* label,
                       std::function<void()> onClick) {
  GameObject* root = Box(name, parent, {x, 0}, {236, 226});
  Image* highlight = Sliced("SelectedState", root, Art("avatar_bg", 112, 112, 28), {0, 0}, {256, 246}, GOLD);
  highlight->gameObject()->SetActive(false);
  GameObject* face = Box("Face", root, {0, 0}, {226, 216});
  auto* faceImage = face->AddComponent<Image>();
  faceImage->sprite = Art("panel", 160, 160, 40);
  faceImage->type = Image::Type::Sliced;
  auto* button = face->AddComponent<Button>();
  button->onClick.AddListener(std::move(onClick));
  Picture("Icon", face, Icon(icon), {0, 28}, {96, 96});
  Label("Label", face, label, {0, -66}, {206, 56}, 34, true, TEXT);
  return highlight->gameObject();
}

void BuildGamePlayScreen(GameObject* parent, UIGameSceneController* c, MainScreens& out) {
  UIScreen* screen = MakeScreen("GamePlayScreen", parent, UIScreens::GamePlayScreen);
  GameObject* panel = screen->gameObject();
  out.gamePlayScreen = panel;
  c->canvasRoot = parent;

  // The board goes here (PlaceBoardInGameScreen).
  out.boardSlot = GameObject::Create("BoardSlot", panel);

  // --- Top bar: pause, logo, friends --------------------------------------------------------
  Button* pause = IconButton("PauseButton", panel, "icon_pause", {0, 0}, 132);
  Anchor(pause->gameObject(), {0, 1}, {104, -104});
  pause->onClick.AddListener([c] { c->ShowPauseWindow(); });
  Image* logo = Picture("Logo", panel, Art("logo", 512, 256), {0, 0}, {380, 190});
  Anchor(logo->gameObject(), TOP, {0, -108});
  Button* friends = IconButton("FriendsButton", panel, "icon_friends", {0, 0}, 132);
  Anchor(friends->gameObject(), {1, 1}, {-104, -104});
  friends->onClick.AddListener([c] { c->ShowFriendsWindow(); });
  c->friendsButtonHomeScreen = friends;

  // --- The two players ----------------------------------------------------------------------
  PlayerCard local = BuildPlayerCard("LocalPlayer", panel, {-265, -355}, false, CORAL);
  c->localPlayerAvatarRoot = local.root;
  c->localPlayerAvatarImage = local.avatar;
  c->localPlayerChipImage = local.chip;
  c->localPlayerTurnIndicatorImage = local.turnRing;
  c->localPlayerNameLabel = local.name;
  c->localPlayerStatsLabel = local.wins;

  PlayerCard opponent = BuildPlayerCard("Opponent", panel, {265, -355}, true, AMBER);
  opponent.chip->sprite = Art("chip2", 100, 100);
  opponent.name->text = "AI";
  c->opponentAvatarRoot = opponent.root;
  c->opponentAvatarImage = opponent.avatar;
  c->opponentChipImage = opponent.chip;
  c->opponentTurnIndicatorImage = opponent.turnRing;
  c->opponentNameLabel = opponent.name;
  c->opponentStatsLabel = opponent.wins;

  Button* follow = IconButton("AddFriendButton", opponent.root, "icon_add_friend", {-200, 80}, 84);
  follow->onClick.AddListener([c] { c->AddOpponentAsFriend(); });
  follow->gameObject()->SetActive(false);
  c->addFriendButton = follow;

  Button* chat = IconButton("ChatButton", panel, "icon_chat", {0, 0}, 100);
  Anchor(chat->gameObject(), TOP, {470, -520});
  chat->onClick.AddListener([c] { c->ShowChatWindow(); });
  c->chatButton = chat->gameObject();

  // --- The line indicator: the chip to move above a chevron, over the aimed column ---------------
  GameObject* indicator = Box("LineIndicator", panel, {0, 300}, {110, 170});
  c->lineIndicatorImage = Picture("Chip", indicator, Art("chip1", 100, 100), {0, 36}, {92, 92});
  Picture("Chevron", indicator, Art("line_indicator", 64, 48), {0, -52}, {72, 54}, GOLD);
  c->lineIndicator = indicator;
  indicator->AddComponent<ToastKeepClear>();

  // --- The opponent's chat bubble -------------------------------------------------------------
  GameObject* bubble = Box("ChatBubble", panel, {0, 0}, {440, 180});
  Anchor(bubble, TOP, {250, -560});
  Sprite bubbleArt = Art("bubble", 120, 100);
  bubbleArt.borderLeft = 52;  // the tail sits in the bottom-left corner
  bubbleArt.borderTop = 28;
  bubbleArt.borderRight = 28;
  bubbleArt.borderBottom = 44;
  Sliced("Bubble", bubble, bubbleArt, {0, 0}, {440, 180});
  c->chatText = Label("Message", bubble, "", {0, 14}, {380, 110}, 38, true, DARK_INK);
  c->chatBubble = bubble;

  // A reminder of the controls under the board.
  Text* hint = Label("ControlsHint", panel, "Tap a column to drop  \u00B7  keys: \u2190 \u2192 then Enter", {0, 0},
                     {980, 60}, 34, false, SOFT_TEXT);
  Anchor(hint->gameObject(), BOTTOM, {0, 400});

  // Hint (H) and undo (U or Backspace), against the computer and in pass-and-play.
  Button* hintButton = TextButton("HintButton", panel, {0, 0}, {220, 96}, "HINT", 38);
  Anchor(hintButton->gameObject(), BOTTOM, {-400, 470});
  hintButton->onClick.AddListener([c] { c->ShowHint(); });
  Button* undoButton = TextButton("UndoButton", panel, {0, 0}, {220, 96}, "UNDO", 38);
  Anchor(undoButton->gameObject(), BOTTOM, {400, 470});
  undoButton->onClick.AddListener([c] { c->UndoMove(); });
  c->hintButton = hintButton;
  c->undoButton = undoButton;

  // --- Mode buttons -------------------------------------------------------------------------
  GameObject* modes = Box("ModeButtons", panel, {0, 0}, {1040, 240});
  Anchor(modes, BOTTOM, {0, 190});
  c->playerVsAISelectedStateImage =
      ModeButton("PlayerVsAI", modes, -378, "icon_ai", "VS AI", [c] { c->PlayPlayerVsAI(true); });
  c->playerVsPlayerSelectedStateImage =
      ModeButton("PlayerVsPlayer", modes, -126, "icon_people", "2 PLAYERS", [c] { c->PlayPVP(); });
  c->onlineRandomSelectedStateImage =
      ModeButton("OnlineRandom", modes, 126, "icon_globe", "ONLINE", [c] { c->PlayOnlineRandom(); });
  c->onlinePrivateSelectedStateImage =
      ModeButton("OnlinePrivate", modes, 378, "icon_lock", "PRIVATE", [c] { c->PlayOnlinePrivate(true); });

  // The developer switch's button (the computer against itself).
  Button* test = TextButton("TestAiVsAIButton", panel, {0, 0}, {360, 110}, "AI vs AI", 40);
  Anchor(test->gameObject(), BOTTOM, {0, 360});
  test->onClick.AddListener([] {
    if (GameManager::instance) GameManager::instance->PlayTestAIVsAI();
  });
  c->testAiVsAIButton = test->gameObject();

  // --- Landscape: the players, the logo, hint and undo and the mode buttons beside the board -----
  if (OrientationLayout* layout = OrientationLayoutOf(panel)) {
    constexpr Vec2 TOP_LEFT{0, 1}, TOP_RIGHT{1, 1}, BOTTOM_LEFT{0, 0}, BOTTOM_RIGHT{1, 0};
    constexpr float SIDE = 262;  // a column's centre from the canvas's edge
    layout->Place(logo->gameObject(), TOP_LEFT, {SIDE, -290});
    layout->Place(local.root, TOP_LEFT, {SIDE, -560});
    layout->Place(opponent.root, TOP_RIGHT, {-SIDE, -290});
    layout->Place(chat->gameObject(), TOP_RIGHT, {-SIDE, -104});
    layout->Place(bubble, TOP_RIGHT, {-SIDE, -500});
    layout->Place(hint->gameObject(), BOTTOM, {0, 70});
    // Hint and undo side by side under the local player, clear of the board and the mode buttons.
    layout->Place(hintButton->gameObject(), BOTTOM_LEFT, {SIDE - 120, 270});
    layout->Place(undoButton->gameObject(), BOTTOM_LEFT, {SIDE + 120, 270});
    layout->Place(test->gameObject(), BOTTOM_LEFT, {SIDE, 100});
    // The four mode buttons two by two.
    layout->Place(modes, BOTTOM_RIGHT, {-SIDE, 262});
    const Vec2 grid[4] = {{-126, 115}, {126, 115}, {-126, -115}, {126, -115}};
    for (size_t i = 0; i < modes->children().size() && i < 4; ++i)
      layout->Place(modes->children()[i], {0.5f, 0.5f}, grid[i]);
  }

  c->screens.push_back(screen);
}

}  // namespace

MainScreens BuildMainScreens(GameObject* canvas, const MainScreensSceneData& data) {
  MainScreens out;
  EnsureCanvasScaler(canvas, data);
  Backdrop(canvas);

  // The controller's object is built inactive so that it wakes with every field set, after the
  // match objects (PlaceBoardInGameScreen).
  // NOTE: every screen and window is a child of the controller's object, so their buttons' actions
  // may name the controller directly: they die with it.
  GameObject* root = GameObject::Create("MainScene", canvas);
  root->rect().StretchToParent();
  root->SetActive(false);
  auto* controller = root->AddComponent<UIGameSceneController>();
  out.controller = controller;
  controller->splashScreenDisplayDuration = data.splashScreenDisplayDuration;
  controller->guestAvatarSelectedColor = data.guestAvatarSelectedColor;
  controller->guestAvatarDeselectedColor = data.guestAvatarDeselectedColor;

  BuildGamePlayScreen(root, controller, out);
  BuildSplashScreen(root, controller);
  BuildMainWindows(root, controller, data);
  return out;
}

void PlaceBoardInGameScreen(const MainScreens& screens, const FourInARow* board) {
  if (screens.gamePlayScreen && screens.boardSlot && board && board->gridUICellRoot) {
    GameObject* boardRoot = board->gridUICellRoot.get();
    int slot = screens.boardSlot->GetSiblingIndex();
    boardRoot->SetParent(screens.gamePlayScreen);
    boardRoot->SetSiblingIndex(slot + 1);
  }
  // NOTE: the controller wakes only now, after the match controller: both hear the board's turn
  // event, and the turn indicators must follow the turn the match controller has just handed on.
  if (screens.controller) screens.controller->gameObject()->SetActive(true);
}

void BuildBootScene(Engine&, const MainScreensSceneData& data) {
  GameObject* canvas = GameObject::Create("BootCanvas");
  canvas->rect().StretchToParent();
  EnsureCanvasScaler(canvas, data);
  GameObject* screen = Stretched("BootScreen", canvas);
  screen->AddComponent<UIBGScreenController>();
  auto* background = Stretched("Background", screen)->AddComponent<Image>();
  background->sprite = Art("background", 720, 1280);
  background->raycastTarget = false;
  Picture("Logo", screen, Art("logo", 512, 256), {0, 260}, {900, 450});
  Label("Title", screen, "FOUR IN A ROW", {0, -40}, {960, 130}, 100, true, GOLD);

  GameObject* loader = GameObject::Create("Boot", canvas);
  loader->SetActive(false);
  loader->AddComponent<UIBootScene>(data.loadDelay);
  loader->SetActive(true);
}

Status BuildBootScene(Engine& engine, const std::filesystem::path& sceneFile) {
  Result<nlohmann::json> sceneData = LoadSceneDataFile(sceneFile);
  if (!sceneData.ok()) return sceneData.status();
  Result<MainScreensSceneData> data = ReadMainScreensSceneData(*sceneData);
  if (!data.ok()) return Status(data.status().code(), sceneFile.string() + ": " + data.status().message());
  BuildBootScene(engine, *data);
  return Status::Ok();
}

}  // namespace fourinarow
