// GuestLogin: the guest login window's avatar strip and name rules.
#include "scene/GuestLogin.h"

#include <string>
#include <vector>

#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "match/GameManager.h"
#include "platform/Log.h"
#include "platform/tween/Tween.h"
#include "platform/widgets/Widgets.h"
#include "scene/UIGameSceneController.h"
#include "state/PlayerPreference.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// Length in UTF-16 code units of UTF-8 text: characters beyond the Basic Multilingual Plane (four
// UTF-8 bytes) count two.
size_t Utf16Length(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    // UTF-8 continuation bytes have the form 10xxxxxx and belong to a character already counted at
    // its lead byte. "é" is C3 A9: C3 adds 1 and A9 is skipped. A character of four bytes starts
    // at F0 or above and adds 2, its surrogate pair in UTF-16.
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

}  // namespace

// Tiles are appended to guestAvatars, which is not cleared here, so a second call would add a
// second set to the strip.
void GuestLogin::SetupAvatars() {
  if (_scene.guestAvatarTemplate) _scene.guestAvatarTemplate->SetActive(false);
  GameManager* gm = GameManager::instance;
  GameObject* content = _scene.guestAvatarsScrollContent.get();
  if (!gm || !_scene.guestAvatarFactory || !content) return;
  const std::vector<Sprite>& avatars = gm->gameData().avatars;
  // The click listeners live on the buttons, so they hold a Ref and test it at the click instead
  // of capturing this.
  Ref<UIGameSceneController> scene(&_scene);
  for (size_t i = 0; i < avatars.size(); ++i) {
    UIGuestAvatar* choice = _scene.guestAvatarFactory(content);
    if (!choice) continue;
    choice->gameObject()->SetActive(true);
    if (choice->avatarSprite) choice->avatarSprite->sprite = avatars[i];
    choice->index = static_cast<int>(i);
    if (auto* button = choice->GetComponent<Button>()) {
      Ref<Image> background = choice->bgSprite;
      int index = choice->index;
      button->onClick.AddListener([scene, background, index] {
        if (scene) scene->SelectAvatar(background, index);
      });
    }
    _scene.guestAvatars.push_back(choice);
  }
}

void GuestLogin::Show() {
  if (!_scene.IsConnectedToInternet(&UIGameSceneController::QuitApplication)) return;
  Ref<ScrollRect> strip = _scene.guestAvatarsScrollRect;
  constexpr float FROM = UIGameSceneController::GUEST_SCROLL_FROM;
  // The first callback puts the strip at FROM and the second starts the tween from the same value,
  // so the strip does not jump when the scroll hint begins.
  _scene.ShowWindow(
      UIWindows::GuestLoginWindow,
      [strip](UIWindow*) {
        if (strip) strip->SetHorizontalNormalizedPosition(FROM);
      },
      [strip](UIWindow*) {
        if (!strip) return;
        Tween::Value(strip->gameObject(), FROM, UIGameSceneController::GUEST_SCROLL_TO,
                     UIGameSceneController::GUEST_SCROLL_TIME)
            .SetEase(Ease::InOutCirc)
            .SetOnUpdate([strip](float position) {
              if (strip) strip->SetHorizontalNormalizedPosition(position);
            });
      });
}

void GuestLogin::SelectAvatar(const Ref<Image>& background, int index) {
  // Every tile is reset before the chosen one is tinted. The other order would wipe out the new
  // tint, since the chosen background is one of these tiles.
  for (const Ref<UIGuestAvatar>& choice : _scene.guestAvatars) {
    if (choice && choice->bgSprite) choice->bgSprite->color = _scene.guestAvatarDeselectedColor;
  }
  if (background) background->color = _scene.guestAvatarSelectedColor;
  // SubmitName reads this index back, and -1 there means that no avatar has been chosen yet.
  if (PlayFabManager::instance) PlayFabManager::instance->guestAvatarIndex = index;
  PlayerPreference::SetAvatarIndex(index);
  Log::Info("SelectAvatar " + std::to_string(index));
}

void GuestLogin::SubmitName(const std::string& name) {
  PlayFabManager* backend = PlayFabManager::instance;
  int avatarIndex = backend ? backend->guestAvatarIndex : -1;
  Log::Info("SubmitUserName " + std::to_string(avatarIndex));
  // A missing backend gives -1 as well, so the name is then not examined at all.
  if (avatarIndex == -1) {
    DialogBox::Show("Alert", "Choose a suitable Avatar", "OK", nullptr);
    return;
  }
  std::string firstName = FirstWord(name);
  // With the minimum of 4, "Anna Lee" passes as "Anna", while "Al Smith" is refused because only
  // "Al" is measured, not the whole input.
  if (!firstName.empty() && Utf16Length(firstName) >= UIGameSceneController::MIN_GUEST_NAME_LENGTH) {
    // The name is stored in the backend, the profile and the preferences before Login starts, so
    // it is in place whenever the login needs it.
    if (backend) backend->guestname = firstName;
    PlayerProfile::SetPlayerName(firstName);
    PlayerPreference::SetPlayerName(firstName);
    if (backend) backend->Login(LoginType::Guest);
    _scene.HideWindow(UIWindows::GuestLoginWindow);
    return;
  }
  DialogBox::Show("Alert", "Player name should contain \n atleast 4 letters", "OK", [](bool, bool) {});
}

}  // namespace fourinarow
