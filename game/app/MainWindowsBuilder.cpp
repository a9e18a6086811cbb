// The play scene's windows: guest login, pause, tutorial, rating, join and share a private game,
// quick chat and friends. Each window covers the canvas with a dimmed backdrop that catches taps
// (over the banner strip too) and holds one panel; the controller shows them one at a time.
#include <string>

#include "app/MainScreensBuilder.h"
#include "app/ScreenKit.h"
#include "match/GameManager.h"
#include "online/UIChatPanel.h"
#include "online/UIFriendsPanel.h"
#include "online/UIGameRequestNotification.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/tween/Tween.h"
#include "platform/widgets/Widgets.h"
#include "scene/UIGameSceneController.h"
#include "ui/CanvasBackdrop.h"
#include "ui/PlatformVisibility.h"
#include "ui/UIGuestAvatar.h"
#include "ui/UITransparentButton.h"
#include "ui/OrientationLayout.h"
#include "ui/UIWindow.h"

namespace fourinarow {
namespace {

using namespace kit;

constexpr Color TICK_GREEN = Color::Hex(0x5BE37D);

const char* DEFAULT_TUTORIAL =
    "Take turns dropping chips into the board. A chip falls to the lowest free spot of its column.\n\n"
    "Tap a column to drop your chip there, or slide your finger along the board and let go over the "
    "column you want. With a keyboard, aim with \u2190 \u2192 and drop with Enter, Space or \u2193.\n\n"
    "Get four of your chips in a row \u2014 across, up and down, or diagonally \u2014 to win. A full "
    "board is a draw. The next match starts by itself, and whoever lost moves first.";

// A window: the dimmed backdrop, the panel, its UIWindow. Built inactive; returns the panel.
GameObject* MakeWindow(const char* name, GameObject* parent, UIGameSceneController* c, UIWindows type, Vec2 size,
                       const std::string& title) {
  GameObject* window = Stretched(name, parent);
  window->SetActive(false);
  window->AddComponent<CanvasGroup>()->alpha = 0;
  auto* component = window->AddComponent<UIWindow>();
  component->type = type;
  // The dimming covers the whole window, the banner strip too, even while the banner shrinks the
  // main screens around it.
  Dim(window, 0.7f)->gameObject()->AddComponent<CanvasBackdrop>();
  GameObject* panel = Panel("Panel", window, {0, 0}, size);
  if (OrientationLayout* layout = OrientationLayoutOf(parent)) layout->Fit(panel);  // a short canvas shrinks it
  Label("Title", panel, title, {0, size.y / 2 - 110}, {size.x - 160, 110}, 68, true, GOLD);
  c->windows.push_back(component);
  return panel;
}

Button* CloseButton(GameObject* panel, Vec2 panelSize, std::function<void()> onClick) {
  // The centre is 70 in from the top and right edges, which leaves 22 free around the 96-wide box.
  // On the 820 x 1500 pause panel it lands at (340, 680).
  GameObject* o = Box("Close", panel, {panelSize.x / 2 - 70, panelSize.y / 2 - 70}, {96, 96});
  auto* image = o->AddComponent<Image>();
  image->sprite = Icon("icon_close");
  image->color = SOFT_TEXT;
  auto* button = o->AddComponent<Button>();
  button->onClick.AddListener(std::move(onClick));
  return button;
}

// A text input on the input-field art, with its text and placeholder views.
InputField* TextInput(const char* name, GameObject* parent, Vec2 position, Vec2 size, const std::string& placeholder,
                      int characterLimit) {
  GameObject* o = Box(name, parent, position, size);
  auto* background = o->AddComponent<Image>();
  background->sprite = Art("input_field", 120, 64, 20);
  background->type = Image::Type::Sliced;
  auto* field = o->AddComponent<InputField>();
  field->characterLimit = characterLimit;
  field->textComponent = Label("Text", o, "", {0, 0}, {size.x - 60, size.y - 30}, 52, true, TEXT);
  // Best fit is turned off for the typed text, so its size does not change with the length of what
  // is typed.
  field->textComponent->bestFit = false;
  field->placeholder = Label("Placeholder", o, placeholder, {0, 0}, {size.x - 60, size.y - 30}, 46, false,
                             Color::Hex(0x8A90B8));
  return field;
}

// A switch: a rounded box that shows a tick mark while its setting is on.
GameObject* Switch(const char* name, GameObject* panel, float y, const char* icon, const char* label,
                   std::function<void()> onToggle) {
  GameObject* row = Box(name, panel, {0, y}, {640, 130});
  Picture("Icon", row, Icon(icon), {-250, 0}, {92, 92});
  Label("Label", row, label, {-40, 0}, {300, 90}, 50, true, TEXT, Text::Alignment::MiddleLeft);
  GameObject* box = Box("Switch", row, {250, 0}, {116, 116});
  auto* boxImage = box->AddComponent<Image>();
  boxImage->sprite = Art("input_field", 120, 64, 20);
  boxImage->type = Image::Type::Sliced;
  auto* button = box->AddComponent<Button>();
  button->onClick.AddListener(std::move(onToggle));
  // Returns the tick mark and not the row, because the tick is what callers keep to show the
  // setting's state. The button just runs onToggle and leaves the tick alone, so whoever changes
  // the setting must update it.
  return Picture("TickMark", box, Icon("icon_check"), {0, 0}, {84, 84}, TICK_GREEN)->gameObject();
}

// Brings the rating stars back one after another once the window has opened: the window hides them
// and blows their scale up as it begins to show.
class RatingStarsReveal : public Component {
 public:
  // Order matters: a star's index sets its delay. Star i is due at FIRST + STEP * i seconds, so
  // the first comes at 0.3 and the fifth at 0.78, and with a 0.3 second tween the last is full
  // size at about 1.08.
  std::vector<Ref<GameObject>> stars;
  static constexpr float FIRST = 0.3f;
  static constexpr float STEP = 0.12f;

 protected:
  // Restarting the clock here makes the stars come back one by one on each opening, not just the
  // first.
  void OnEnable() override { _openFor = 0; }
  void Update() override {
    _openFor += Time::deltaTime();
    for (size_t i = 0; i < stars.size(); ++i) {
      GameObject* star = stars[i].get();
      // A star that is already active is skipped, so its tween starts once per opening even though
      // this runs each frame. A star that no longer exists is skipped too.
      if (!star || star->activeSelf() || _openFor < FIRST + STEP * static_cast<float>(i)) continue;
      // The scale is zeroed before the star is activated; otherwise it could show for a moment at
      // the scale it was left with. The target of 100 is the scale BuildRateUsWindow gives the
      // stars.
      star->rect().localScale = {0, 0};
      star->SetActive(true);
      Tween::Scale(star, {100, 100}, 0.3f).SetEase(Ease::OutBack);
    }
  }

 private:
  float _openFor = 0;
};

// A friends list in `box`: the panel, its recycling list of `rows` row views and the hint shown
// when there is nothing to list.
UIFriendsPanel* AddFriendsList(GameObject* box, UIGameSceneController* c, bool invitePanel, int rows) {
  // The list takes its width and height from the box's sizeDelta, so the box must already have its
  // final size when this is called.
  const Vec2 size = box->rect().sizeDelta;
  constexpr float ROW = 160;
  GameObject* content = Box("Rows", box, {0, 0}, size);
  // Anchor and pivot are at the top centre, so the content hangs from the box's top edge and extra
  // height extends it downwards.
  content->rect().SetAnchors({0.5f, 1}, {0.5f, 1});
  content->rect().pivot = {0.5f, 1};
  content->rect().anchoredPosition = {0, 0};
  auto* scroll = box->AddComponent<UIFriendsPanelScrollView>();
  box->AddComponent<UITransparentButton>();  // drags between the rows still scroll
  scroll->content = content;
  scroll->rowHeight = ROW;
  scroll->visibleRows = rows;
  const float width = size.x;
  // This runs after AddFriendsList has returned, so width and invitePanel are captured by value. A
  // row is 146 high against a row height of 160, which leaves a gap of 14 between neighbours.
  scroll->rowFactory = [width, invitePanel](GameObject* under) {
    GameObject* row = Box("Friend" + std::to_string(under->childCount()), under, {0, 0}, {width, ROW - 14});
    row->rect().SetAnchors({0.5f, 1}, {0.5f, 1});
    Sliced("Background", row, Art("input_field", 120, 64, 20), {0, 0}, {width, ROW - 14}, PANEL_BORDER);
    auto* view = row->AddComponent<UIFriendItem>();
    // Offsets along the row start from its left edge: with a width of 780, left is -390 and the
    // avatar's centre is at -310.
    const float left = -width / 2;
    Sliced("AvatarTile", row, Art("avatar_bg", 112, 112, 28), {left + 80, 0}, {124, 124});
    view->profilePic = Picture("Avatar", row, Art("avatar_0", 128, 128), {left + 80, 0}, {108, 108});
    view->onlineStatusIcon = Sliced("Status", row, Art("avatar_bg", 112, 112, 56), {left + 132, -44}, {40, 40});
    view->nameLabel = Label("Name", row, "", {left + 320, 24}, {320, 64}, 42, true, TEXT, Text::Alignment::MiddleLeft);
    view->lastLoginTime =
        Label("LastLogin", row, "", {left + 320, -36}, {320, 44}, 26, false, SOFT_TEXT, Text::Alignment::MiddleLeft);
    // An invite row has one button, so it is taller and centred. A friends row moves it up to make
    // room for the follow button: Challenge spans y from -12 to 60 and Follow from -66 to -14,
    // leaving 2 between them.
    const Vec2 challengeAt{width / 2 - 125, invitePanel ? 0.0f : 24.0f};
    Button* challenge = TextButton("Challenge", row, challengeAt, {210, invitePanel ? 96.0f : 72.0f},
                                   invitePanel ? "Invite" : "Challenge", 32);
    view->challengeButton = challenge;
    view->challengeButtonText = challenge->gameObject()->GetComponentInChildren<Text>();
    view->challengeButtonInitPos = challengeAt;
    // The listeners hold a Ref and test it, so a tap does nothing once the row view is gone.
    Ref<UIFriendItem> ref(view);
    challenge->onClick.AddListener([ref] {
      if (ref) ref->ChallengeFriend();
    });
    // Invite rows have no follow button, so followButtonText is left unset on their views.
    if (!invitePanel) {
      Button* follow = TextButton("Follow", row, {width / 2 - 125, -40}, {210, 52}, "Unfollow", 26);
      follow->GetComponent<Image>()->color = SOFT_TEXT;
      view->followButtonText = follow->gameObject()->GetComponentInChildren<Text>();
      follow->onClick.AddListener([ref] {
        if (ref) ref->ToggleFollow();
      });
    }
    // The game manager is looked up at each call, so the avatar can be found even if the manager
    // appears after the row was built; without one the result is null. The colours below are read
    // once, when the row is made, and keep the view's own values if there is no manager then.
    view->avatarByIndex = [](int index) -> const Sprite* {
      return GameManager::instance ? GameManager::instance->gameData().GetAvatarByIndex(index) : nullptr;
    };
    if (GameManager* gm = GameManager::instance) {
      view->onlineColor = gm->gameData().onlineColor;
      view->offlineColor = gm->gameData().offlineColor;
    }
    return view;
  };
  Text* tip = Label("Tip", box, invitePanel ? "Friends you follow show up here." :
                    "Follow the players you meet online and they show up here.", {0, 0}, {size.x - 40, 200}, 40,
                    false, SOFT_TEXT);
  tip->gameObject()->SetActive(false);
  auto* panel = box->AddComponent<UIFriendsPanel>();
  panel->friendsPanelScrollView = scroll;
  panel->tipText = tip->gameObject();
  panel->isInvitePanel = invitePanel;
  panel->closeFriendsWindow = [c] { c->HideFriendsWindow(); };
  return panel;
}

void BuildGuestLoginWindow(GameObject* parent, UIGameSceneController* c) {
  const Vec2 size{980, 1300};
  GameObject* panel = MakeWindow("GuestLoginWindow", parent, c, UIWindows::GuestLoginWindow, size, "WELCOME!");
  Label("Intro", panel, "Pick an avatar and a name to start playing.", {0, 440}, {860, 80}, 40, false, TEXT);

  // The avatar strip: a clipped viewport whose content scrolls sideways.
  GameObject* viewport = Box("AvatarStrip", panel, {0, 250}, {880, 250});
  viewport->AddComponent<UITransparentButton>();  // drags between the avatars still scroll
  auto* scroll = viewport->AddComponent<ScrollRect>();
  GameObject* content = GameObject::Create("Content", viewport);
  content->rect().SetAnchors({0, 0.5f}, {0, 0.5f});
  content->rect().pivot = {0, 0.5f};
  content->rect().sizeDelta = {20, 240};
  scroll->content = content;
  c->guestAvatarsScrollContent = content;
  c->guestAvatarsScrollRect = scroll;

  // The template of one choice; each copy is a tile (tinted when chosen) with the avatar on it.
  constexpr float TILE = 210;
  auto makeChoice = [content](GameObject* under) -> UIGuestAvatar* {
    auto count = static_cast<float>(under->childCount());  // the template is child 0
    GameObject* choice = GameObject::Create("GuestAvatar", under);
    choice->rect().SetAnchors({0, 0.5f}, {0, 0.5f});
    choice->rect().sizeDelta = {TILE - 14, TILE - 14};
    choice->rect().anchoredPosition = {10 + TILE * (count - 1) + TILE / 2, 0};
    auto* avatar = choice->AddComponent<UIGuestAvatar>();
    auto* tile = choice->AddComponent<Image>();
    tile->sprite = Art("avatar_bg", 112, 112, 28);
    tile->type = Image::Type::Sliced;
    avatar->bgSprite = tile;
    choice->AddComponent<Button>();
    avatar->avatarSprite = Picture("Avatar", choice, Art("avatar_0", 128, 128), {0, 0}, {160, 160});
    content->rect().sizeDelta.x = 20 + TILE * count;
    return avatar;
  };
  GameObject* templateObject = GameObject::Create("GuestAvatarTemplate", content);
  c->guestAvatarTemplate = templateObject;
  Color deselected = c->guestAvatarDeselectedColor;
  c->guestAvatarFactory = [makeChoice, deselected](GameObject* under) {
    UIGuestAvatar* avatar = makeChoice(under);
    avatar->bgSprite->color = deselected;
    return avatar;
  };
  Label("ScrollHint", panel, "\u2039  swipe for more avatars  \u203A", {0, 90}, {860, 60}, 34, false, SOFT_TEXT);

  Label("NameLabel", panel, "Your name", {0, -20}, {760, 70}, 44, true, TEXT);
  c->guestNameInputField = TextInput("NameField", panel, {0, -125}, {760, 130}, "Type your name", 16);
  Label("NameRules", panel,
        "At least 4 characters. Only the first word is kept:\n\"Annie Lee\" plays as Annie.", {0, -255},
        {860, 110}, 34, false, SOFT_TEXT);

  Button* submit = TextButton("Submit", panel, {0, -470}, {480, 160}, "PLAY", 60);
  submit->onClick.AddListener([c] { c->SubmitUserName(); });
  panel->parent()->GetComponent<UIWindow>()->submitButton = submit;  // Return plays too
}

void BuildPauseWindow(GameObject* parent, UIGameSceneController* c) {
  const Vec2 size{820, 1500};
  GameObject* panel = MakeWindow("PauseWindow", parent, c, UIWindows::PauseWindow, size, "PAUSED");
  CloseButton(panel, size, [c] { c->ClosePauseWindow(); });
  c->toggleMusicTickMark = Switch("Music", panel, 350, "icon_music", "Music", [c] { c->ToggleMusic(); });
  c->toggleSFXTickMark = Switch("Sound", panel, 200, "icon_sound", "Sound", [c] { c->ToggleSFX(); });

  Button* tutorial = TextButton("HowToPlay", panel, {0, 30}, {580, 140}, "HOW TO PLAY", 46);
  tutorial->onClick.AddListener([c] { c->ShowTutorialWindow(); });
  Button* friends = TextButton("Friends", panel, {0, -140}, {580, 140}, "FRIENDS", 46);
  friends->onClick.AddListener([c] { c->ShowFriendsWindow(); });
  // Built disabled, so a tap does nothing until the button is enabled through the pointer given to
  // the controller.
  friends->interactable = false;
  c->friendsButton = friends;
  Button* share = TextButton("ShareGame", panel, {0, -310}, {580, 140}, "SHARE THE GAME", 46);
  share->onClick.AddListener([c] { c->ShareGame(); });
  // Sharing needs a phone's share sheet.
  share->gameObject()->SetActive(false);
  share->gameObject()->AddComponent<PlatformSpecificVisibility>(std::vector<PlatformSpecificVisibility::PlatformData>{
      {PlatformSpecificVisibility::Platform::ANDROID, true},
      {PlatformSpecificVisibility::Platform::IOS, true},
      {PlatformSpecificVisibility::Platform::WEBGL, false}});
  // Switched back on after the visibility component is attached, so the platform rule is already
  // in place when the button becomes active.
  share->gameObject()->SetActive(true);
  Button* resume = TextButton("Resume", panel, {0, -490}, {580, 150}, "RESUME", 52);
  resume->onClick.AddListener([c] { c->ClosePauseWindow(); });
  // The computer's level against the computer: each tap the next one (Classic ... Perfect).
  Button* level = TextButton("AILevel", panel, {0, -655}, {580, 130}, "AI LEVEL: CLASSIC", 42);
  level->onClick.AddListener([c] { c->CycleAILevel(); });
  // The caption names the current level, so its text view is handed to the controller along with
  // the button's action.
  c->aiLevelLabel = level->gameObject()->GetComponentInChildren<Text>(true);
}

void BuildTutorialWindow(GameObject* parent, UIGameSceneController* c, const MainScreensSceneData& data) {
  const Vec2 size{960, 1420};
  GameObject* panel = MakeWindow("TutorialWindow", parent, c, UIWindows::TutorialWindow, size, "HOW TO PLAY");
  // Tapping anywhere around the panel closes the window too.
  auto* around = panel->parent()->GetChild(0)->AddComponent<Button>();  // the dimmed backdrop
  around->onClick.AddListener([c] { c->HideTutorialWindow(); });

  // The four chips stand in a row at x = -240, -110, 20 and 150, and the tap icon follows at 300.
  for (int i = 0; i < 4; ++i) {
    Picture("Chip" + std::to_string(i), panel, Art("chip1", 100, 100), {-240.0f + 130.0f * static_cast<float>(i), 440},
            {116, 116});
  }
  Picture("Tap", panel, Icon("icon_tap"), {300, 390}, {120, 120});
  Label("Body", panel, data.tutorialText.empty() ? DEFAULT_TUTORIAL : data.tutorialText, {0, -40}, {840, 720}, 42,
        false, TEXT, Text::Alignment::MiddleCenter);
  Button* gotIt = TextButton("GotIt", panel, {0, -570}, {480, 150}, "GOT IT!", 56);
  gotIt->onClick.AddListener([c] { c->HideTutorialWindow(); });
}

void BuildRateUsWindow(GameObject* parent, UIGameSceneController* c) {
  const Vec2 size{880, 800};
  GameObject* panel = MakeWindow("RateUsWindow", parent, c, UIWindows::RateUsWindow, size, "ENJOYING IT?");
  Label("Ask", panel, "Tell us with a rating!", {0, 170}, {760, 80}, 46, false, TEXT);
  // The reveal sits on the window and not on the panel, because the window is the object that
  // MakeWindow switches off and so the one whose activation must restart the clock.
  auto* reveal = panel->parent()->AddComponent<RatingStarsReveal>();
  for (int i = 0; i < 5; ++i) {
    // Stars are authored at a hundredth of their size and scaled up, so the window's opening can
    // grow them from nothing.
    Image* star = Picture("Star" + std::to_string(i), panel, Icon("icon_star"),
                          {-300.0f + 150.0f * static_cast<float>(i), 20}, {1.3f, 1.3f});
    // 1.3 scaled by 100 shows as 130 units; with the stars 150 apart, 20 stays free between them.
    star->gameObject()->rect().localScale = {100, 100};
    // The controller and the reveal hold the same star objects in the same left-to-right order.
    // Add or remove a star in both lists, or one side will handle a star the other does not know.
    c->rateUsStars.push_back(star->gameObject());
    reveal->stars.push_back(star->gameObject());
  }
  Button* later = TextButton("Later", panel, {-200, -250}, {340, 140}, "LATER", 48);
  later->GetComponent<Image>()->color = SOFT_TEXT;
  later->onClick.AddListener([c] { c->RateLater(); });
  Button* now = TextButton("RateNow", panel, {200, -250}, {340, 140}, "RATE NOW", 48);
  now->onClick.AddListener([c] { c->RateNow(); });
}

void BuildJoinPrivateGameWindow(GameObject* parent, UIGameSceneController* c) {
  const Vec2 size{880, 800};
  GameObject* panel =
      MakeWindow("JoinPrivateGameWindow", parent, c, UIWindows::JoinPrivateGameWindow, size, "JOIN A GAME");
  Label("Ask", panel, "Type the room code your friend shared.", {0, 170}, {780, 80}, 42, false, TEXT);
  c->joinRoomInputField = TextInput("RoomCode", panel, {0, 20}, {560, 140}, "Room code", 12);
  Button* cancel = TextButton("Cancel", panel, {-200, -250}, {340, 140}, "CANCEL", 48);
  cancel->GetComponent<Image>()->color = SOFT_TEXT;
  cancel->onClick.AddListener([c] { c->CancelJoinGame(); });
  Button* join = TextButton("Join", panel, {200, -250}, {340, 140}, "JOIN", 48);
  join->onClick.AddListener([c] { c->JoinPrivateRoom(); });
  panel->parent()->GetComponent<UIWindow>()->submitButton = join;  // Return joins too
}

void BuildSharePrivateGameWindow(GameObject* parent, UIGameSceneController* c) {
  const Vec2 size{880, 1500};
  GameObject* panel =
      MakeWindow("SharePrivateGameWindow", parent, c, UIWindows::SharePrivateGameWindow, size, "YOUR ROOM");
  // The cross goes through WaitInPrivateRoom and not a plain hide, so closing this window is a
  // step in the private game's flow.
  CloseButton(panel, size, [c] { c->WaitInPrivateRoom(); });
  Label("Ask", panel, "Share this code with a friend:", {0, 500}, {780, 80}, 42, false, TEXT);
  // Starts empty, as the room code is not known when the windows are built; it is filled in
  // through this pointer.
  c->shareRoomCodeLabel = Label("RoomCode", panel, "", {0, 360}, {700, 180}, 130, true, GOLD);
  Button* share = TextButton("Share", panel, {0, 170}, {480, 140}, "SHARE CODE", 46);
  share->onClick.AddListener([c] { c->SharePrivateGameRoomCode(); });
  // The invitation list: the friends, each with an "Invite" button.
  Label("InviteAsk", panel, "Or invite a friend:", {0, 40}, {780, 70}, 40, false, SOFT_TEXT);
  GameObject* list = Box("InviteList", panel, {0, -330}, {780, 620});
  c->invitePanel = AddFriendsList(list, c, true, 4);
}

// The quick-chat texts.
const std::vector<std::string> CHAT_PRESETS = {"Hi!", "Good luck!", "Nice move!", "Oops!", "Well played!",
                                               "Thanks!"};

void BuildChatWindow(GameObject* parent, UIGameSceneController* c) {
  const Vec2 size{880, 1200};
  GameObject* panel = MakeWindow("ChatWindow", parent, c, UIWindows::ChatWindow, size, "QUICK CHAT");
  CloseButton(panel, size, [c] { c->HideChatWindow(); });
  GameObject* buttons = Box("Presets", panel, {0, -60}, {700, 900});
  auto* chat = panel->AddComponent<UIChatPanel>();
  chat->chatPreset = ChatPresets{CHAT_PRESETS};
  chat->chatPanelParentRect = buttons;
  // Six presets at 150 each fill the 900-high box exactly, and a button height of 124 leaves 26
  // between them. A seventh text needs a taller box or a smaller row height.
  chat->rowHeight = 150;
  // Each button is made with an empty caption at position 0; it hands over its text view through
  // chatLabel, and the panel holds the texts and the row height.
  chat->chatButtonFactory = [](GameObject* under) {
    Button* button = TextButton("Preset" + std::to_string(under->childCount()), under, {0, 0}, {600, 124}, "", 46);
    auto* preset = button->gameObject()->AddComponent<UIChatPreset>();
    preset->chatLabel = button->gameObject()->GetComponentInChildren<Text>();
    Ref<UIChatPreset> ref(preset);
    button->onClick.AddListener([ref] {
      if (ref) ref->OnClick();
    });
    return preset;
  };
}

void BuildFriendsWindow(GameObject* parent, UIGameSceneController* c) {
  const Vec2 size{900, 1300};
  GameObject* panel = MakeWindow("FriendsWindow", parent, c, UIWindows::FriendsWindow, size, "FRIENDS");
  CloseButton(panel, size, [c] { c->HideFriendsWindow(); });
  GameObject* list = Box("FriendsList", panel, {0, -40}, {800, 1000});
  // Six rows of 160 take 960 of the box's 1000.
  c->friendsPanel = AddFriendsList(list, c, false, 6);
}

// The incoming-challenge panel: hangs from the top of the canvas, above the windows.
void BuildGameRequestPanel(GameObject* parent, UIGameSceneController* c) {
  // The holder is not made by MakeWindow: it has no backdrop, is not in the controller's window
  // list and stays active, so a challenge can appear while a window is open.
  GameObject* holder = Stretched("GameRequestNotification", parent);
  auto* notification = holder->AddComponent<UIGameRequestNotification>();
  GameObject* root = Panel("Panel", holder, {0, 0}, {960, 330});
  // Moves the panel's anchor and pivot from the centre to the top, so position 0 puts its top edge
  // on the canvas's top edge.
  root->rect().SetAnchors({0.5f, 1}, {0.5f, 1});
  root->rect().pivot = {0.5f, 1};
  notification->root = root;
  // More than the panel's height of 330, so a panel raised to this position is fully above the
  // canvas, with 90 to spare.
  notification->hideYPosition = 420;
  Picture("Icon", root, Icon("icon_friends"), {-370, 50}, {110, 110}, GOLD);
  notification->statusLabel = Label("Status", root, "", {60, 60}, {720, 110}, 44, true, TEXT);
  Ref<UIGameRequestNotification> ref(notification);
  Button* reject = TextButton("Reject", root, {-200, -90}, {320, 110}, "REJECT", 42);
  reject->GetComponent<Image>()->color = SOFT_TEXT;
  reject->onClick.AddListener([ref] {
    if (ref) ref->Reject();
  });
  Button* accept = TextButton("Accept", root, {200, -90}, {320, 110}, "ACCEPT", 42);
  accept->onClick.AddListener([ref] {
    if (ref) ref->Accept();
  });
  c->gameRequestNotification = notification;
}

}  // namespace

// Fills the controller as it goes: each builder adds its window to the list and stores the widgets
// the controller needs. The order is also the sibling order, so the challenge panel comes last to
// lie above the windows. Call it once per controller, since a second call would append the windows
// and stars again. Most listeners capture the controller as a plain pointer, so it must outlive
// the buttons.
void BuildMainWindows(GameObject* parent, UIGameSceneController* controller, const MainScreensSceneData& data) {
  BuildGuestLoginWindow(parent, controller);
  BuildPauseWindow(parent, controller);
  BuildTutorialWindow(parent, controller, data);
  BuildRateUsWindow(parent, controller);
  BuildJoinPrivateGameWindow(parent, controller);
  BuildSharePrivateGameWindow(parent, controller);
  BuildChatWindow(parent, controller);
  BuildFriendsWindow(parent, controller);
  BuildGameRequestPanel(parent, controller);
}

}  // namespace fourinarow
