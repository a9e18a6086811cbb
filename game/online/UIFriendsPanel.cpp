// The friends panel: loading the rows, the row views, the recycling list.
#include "online/UIFriendsPanel.h"

#include <cstdio>
#include <ctime>

#include "backend/BackendKeys.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "online/Invitation.h"
#include "online/PhotonManager.h"
#include "online/PushNotificationManager.h"
#include "platform/GameObject.h"
#include "platform/Random.h"
#include "platform/widgets/CanvasScaler.h"
#include "state/Game.h"
#include "ui/DialogBox.h"
#include "ui/UIWindow.h"

namespace fourinarow {

// --- FriendItem ---------------------------------------------------------------------------------------

FriendItem::FriendItem(std::string n, std::string id, bool online, bool invitePanel, std::string login)
    : name(std::move(n)), playfabID(std::move(id)), isOnline(online), isInvitePanel(invitePanel), lastLogin(std::move(login)) {}

// Returns the item at once and fills in the avatar and push id when the back end answers, so a row
// may be drawn before either is known. The callbacks hold weak pointers: an answer for a friend
// whose list has been dropped is ignored instead of keeping the item alive.
std::shared_ptr<FriendItem> FriendItem::Create(std::string name, std::string playfabID, bool isOnline,
                                               bool isInvitePanel, std::string lastLogin) {
  auto item = std::make_shared<FriendItem>(std::move(name), std::move(playfabID), isOnline, isInvitePanel,
                                           std::move(lastLogin));
  if (PlayFabManager* backend = PlayFabManager::instance) {
    std::weak_ptr<FriendItem> weak = item;
    backend->GetPlayerTitleData(item->playfabID, BackendKeys::PLAYERDATA_GUESTAVATARID,
                                [weak](bool success, const std::optional<std::string>& value) {
                                  auto alive = weak.lock();
                                  if (alive && success) alive->guestAvatarID = ParseIntOrZero(value.value_or(""));
                                });
    backend->GetPlayerTitleData(item->playfabID, BackendKeys::PLAYERDATA_PUSHID,
                                [weak](bool success, const std::optional<std::string>& value) {
                                  auto alive = weak.lock();
                                  // Stored only when the player has a value, so the optional stays
                                  // unset for a friend without a push id.
                                  if (alive && success && value) alive->pushNotificationID = *value;
                                });
  }
  return item;
}

// Turns a UTC timestamp into local time for display, or gives an empty text if the six numbers
// cannot be read. What follows the seconds, such as a fraction or "Z", is ignored. In a UTC zone
// with the C locale, "2024-03-05T14:07:09Z" becomes "Last Login: 03/05/24 14:07".
std::string LastLoginText(const std::string& lastLogin) {
  std::tm utc{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (lastLogin.empty() ||
      std::sscanf(lastLogin.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
    return "";
  // std::tm counts years from 1900 and months from 0: 2024-03 is stored as 124 and 2.
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // timegm reads the fields as UTC, where mktime would take them as local time and shift the
  // result by the zone's offset.
  std::time_t when = timegm(&utc);
  if (when == static_cast<std::time_t>(-1)) return "";
  std::tm local{};
  localtime_r(&when, &local);
  char date[64], time[32];
  std::strftime(date, sizeof date, "%x", &local);
  std::strftime(time, sizeof time, "%H:%M", &local);
  return std::string("Last Login: ") + date + " " + time;
}

// --- UIFriendItem -------------------------------------------------------------------------------------

void UIFriendItem::OnEnable() {
  ColourStatus();
  // After a room attempt the button can be tapped again, except when the room was created and this
  // row has already invited: then it stays disabled.
  _roomSubscription = PhotonManager::onCreatedPrivateRoomEvent.Subscribe([this](bool success) {
    if ((!success || !invited) && challengeButton) challengeButton->interactable = true;
  });
}

void UIFriendItem::OnDisable() { _roomSubscription.Reset(); }

void UIFriendItem::UpdateContent(std::shared_ptr<FriendItem> newItem) {
  // Routines started for the previous friend must not go on working on the row once it shows
  // another.
  StopAllRoutines();
  item = std::move(newItem);
  UpdateItem();
}

void UIFriendItem::ColourStatus() {
  if (item && onlineStatusIcon) onlineStatusIcon->color = item->isOnline ? onlineColor : offlineColor;
}

void UIFriendItem::ShowAvatar(int index) {
  // An index without a sprite leaves the picture that the row showed before.
  const Sprite* sprite = avatarByIndex ? avatarByIndex(index) : nullptr;
  if (profilePic && sprite) profilePic->sprite = *sprite;
}

void UIFriendItem::UpdateItem() {
  if (!item) return;
  if (lastLoginTime) lastLoginTime->text = LastLoginText(item->lastLogin);
  // The invented name is written into the shared item, not just the label, so the friend keeps it
  // when the row is recycled and bound again.
  if (item->name.empty()) item->name = "Player_" + std::to_string(Random::Range(100, 999));
  if (nameLabel) nameLabel->text = item->name;
  // A negative id means that the avatar is not known yet. The request made in Create may still be
  // under way; this one lets the row draw its picture when the answer comes.
  if (item->guestAvatarID >= 0) {
    ShowAvatar(item->guestAvatarID);
  } else if (PlayFabManager* backend = PlayFabManager::instance) {
    // The item and the view can each be gone before the answer arrives, so neither is held by a
    // bare pointer.
    std::weak_ptr<FriendItem> asked = item;
    Ref<UIFriendItem> self(this);
    backend->GetPlayerTitleData(item->playfabID, BackendKeys::PLAYERDATA_GUESTAVATARID,
                                [asked, self](bool success, const std::optional<std::string>& value) {
                                  auto alive = asked.lock();
                                  if (!alive || !success) return;
                                  alive->guestAvatarID = ParseIntOrZero(value.value_or(""));
                                  // NOTE: the view may show another friend by now; the picture is this answer's.
                                  if (self && self->profilePic) self->ShowAvatar(alive->guestAvatarID);
                                });
  }
  ColourStatus();
  // An invited row keeps its disabled button. ResetFriends clears `invited` when the panel opens,
  // which lets this block enable the button again for the new list.
  if (challengeButton && !invited) {
    challengeButton->gameObject()->SetActive(true);
    challengeButton->interactable = true;
    challengeButton->gameObject()->rect().anchoredPosition = challengeButtonInitPos;
    if (item->isInvitePanel && challengeButtonText) challengeButtonText->text = "Invite";
  }
}

void UIFriendItem::ToggleFollow() {
  didUnfollow = !didUnfollow;
  if (!item || item->isInvitePanel) return;
  PlayFabManager* backend = PlayFabManager::instance;
  if (!backend) return;
  Ref<UIFriendItem> self(this);
  // The button text changes only after the back end confirms, so a failed request leaves the old
  // text standing.
  if (didUnfollow) {
    backend->RemoveFriend(item->playfabID, [self](bool success, const std::string&) {
      if (success && self && self->followButtonText) self->followButtonText->text = "Follow";
    });
  } else {
    backend->AddFriend(item->playfabID, [self](bool success, const std::string&) {
      if (success && self && self->followButtonText) self->followButtonText->text = "Unfollow";
    });
  }
}

void UIFriendItem::ChallengeFriend() {
  // One invitation per row: `invited` stays set until ResetFriends clears it, so further taps do
  // nothing.
  if (invited || !item) return;
  if (challengeButton) challengeButton->interactable = false;
  invited = true;
  if (item->isInvitePanel && challengeButtonText) challengeButtonText->text = "Invited";
  PhotonManager* photon = PhotonManager::instance;
  if (!photon || !photon->isInRoom()) return;
  // The same JSON serves both routes. Sent as a push, it becomes the record's "data" string, which
  // the receiving PushNotificationManager parses with ParseInvitationJSON.
  std::string invite = MakeInvitationJSON(Game::gameMode, Game::roomName, PlayerProfile::playerName(), PlayerProfile::playFabID());
  // An online friend gets a message through Photon; one who is offline is reached through the push
  // service. The flag dates from the loading of the list.
  if (item->isOnline) {
    SendChallenge(invite);
  } else {
    SendPushNotification(invite);
  }
}

void UIFriendItem::SendChallenge(const std::string& inviteJSON) {
  if (!item) return;
  // The suffix after the JSON marks the kind of message, as "|CHATMESSAGE" does for quick chat.
  if (PhotonManager::instance) PhotonManager::instance->SendPrivateMessage(item->playfabID, inviteJSON + "|CHALLENGEFRIEND");
  Game::onGameNotificationEvent.Raise("Invite Sent To " + item->name);
}

void UIFriendItem::SendPushNotification(const std::string& inviteJSON) {
  if (!item || !PushNotificationManager::instance) return;
  PushNotificationManager::instance->InviteAsync(item->pushNotificationID.value_or(""),
                                                 PlayerProfile::playerName() + " inviting you to a private game",
                                                 inviteJSON, item->name);
}

// --- UIFriendsPanelScrollView --------------------------------------------------------------------------

void UIFriendsPanelScrollView::StartScrollView(const std::vector<std::shared_ptr<FriendItem>>& items) {
  // Copies the shared pointers, so the items stay alive here even after the panel clears its own
  // list.
  _items = items;
  _first = 0;
  GameObject* parent = content.get();
  if (parent && rowFactory) {
    // Row views are made once and reused: later calls only top up to visibleRows. The max keeps a
    // negative setting from turning into a huge unsigned count, and a factory that returns null
    // ends the loop.
    while (_views.size() < static_cast<size_t>(std::max(0, visibleRows))) {
      UIFriendItem* view = rowFactory(parent);
      if (!view) break;
      // The current size is the new row's index, and the half puts the position at the row's
      // middle: with rowHeight 80 the rows stand at -40, -120 and -200.
      view->gameObject()->rect().anchoredPosition = {0, -rowHeight * (static_cast<float>(_views.size()) + 0.5f)};
      _views.emplace_back(view);
    }
  }
  Bind();
}

void UIFriendsPanelScrollView::Bind() {
  for (size_t i = 0; i < _views.size(); ++i) {
    UIFriendItem* view = _views[i].get();
    if (!view) continue;
    // Row i shows item `_first` + i. With 3 items and 5 views, rows 0 to 2 are filled and rows 3
    // and 4 are hidden.
    size_t index = static_cast<size_t>(_first) + i;
    if (index < _items.size()) {
      view->gameObject()->SetActive(true);
      view->UpdateContent(_items[index]);
    } else {
      view->gameObject()->SetActive(false);
    }
  }
}

void UIFriendsPanelScrollView::ScrollBy(int rows) {
  // The furthest start that still fills every view: 20 items in 6 views give 14. The max makes it
  // 0 for a list shorter than the views, which also keeps the bounds valid for std::clamp.
  int last = std::max(0, static_cast<int>(_items.size()) - static_cast<int>(_views.size()));
  int next = std::clamp(_first + rows, 0, last);
  // At either end nothing moves, and skipping Bind spares the rows a needless rebinding, which
  // would stop their routines and could ask for avatars again.
  if (next == _first) return;
  _first = next;
  Bind();
}

void UIFriendsPanelScrollView::OnDrag(PointerEventData& data) {
  // Dragging up (positive y) shows rows further down the list.
  _dragged += data.delta.y / CanvasScaler::scaleFactor();
  // Spends whole rows and keeps the rest for the next event: with rowHeight 80, a drag of 200
  // scrolls two rows and leaves 40. rowHeight must be above 0, or the loop would not end.
  while (_dragged >= rowHeight) {
    _dragged -= rowHeight;
    ScrollBy(1);
  }
  while (_dragged <= -rowHeight) {
    _dragged += rowHeight;
    ScrollBy(-1);
  }
}

// Drops the unspent part of a row, so the next drag starts from zero.
void UIFriendsPanelScrollView::OnEndDrag(PointerEventData&) { _dragged = 0; }

// --- UIFriendsPanel ------------------------------------------------------------------------------------

void UIFriendsPanel::OnEnable() {
  _presenceSubscription = PhotonManager::onFriendPresenceEvent.Subscribe(
      [this](const std::string& id, bool online) { OnFriendPresence(id, online); });
  ResetFriends();
  InvokeAfter(LOAD_DELAY, [this] { LoadFriends(); });
}

void UIFriendsPanel::OnDisable() { _presenceSubscription.Reset(); }

void UIFriendsPanel::OnFriendPresence(const std::string& playfabID, bool isOnline) {
  // NOTE: a load in flight needs nothing here: its rows read playfabFriends when the answer comes,
  // and that already holds the new state.
  for (const std::shared_ptr<FriendItem>& item : friends)
    if (item && item->playfabID == playfabID) item->isOnline = isOnline;
  if (!friendsPanelScrollView) return;
  for (const Ref<UIFriendItem>& view : friendsPanelScrollView->views())
    if (view && view->item && view->item->playfabID == playfabID) view->ColourStatus();
}

void UIFriendsPanel::ResetFriends() {
  friends.clear();
  if (!friendsPanelScrollView) return;
  // NOTE: the row views outlive an opening; each opening is a new room to invite to, so a friend
  // invited to the last one may be invited again (the views would otherwise stay disabled for good).
  for (const Ref<UIFriendItem>& view : friendsPanelScrollView->views())
    if (view) view->invited = false;
  // Binding the empty list hides the existing rows until ProcessFriends supplies new items.
  friendsPanelScrollView->StartScrollView(friends);
}

void UIFriendsPanel::LoadFriends() {
  // NOTE: the invitation list sits in the share window, under its room code and whatever loading
  // layer the room shows: it loads without a layer of its own.
  if (!isInvitePanel) DialogBox::ShowLoadingScreen("Fetching friends", false, false, false);
  PlayFabManager* backend = PlayFabManager::instance;
  // NOTE: the back end drops a request it cannot send without an answer; the loading layer would
  // stay up for good, so that case is the failure it is.
  if (!backend || !backend->CanUseBackend()) {
    ShowErrorWindow("Fetching friends failed");
    if (tipText) tipText->SetActive(true);
    return;
  }
  _loading = true;
  Ref<UIFriendsPanel> self(this);
  // The panel may be destroyed before the answer comes; the Ref lets the callback notice that and
  // stop.
  backend->GetFriendsList([self](bool success, const std::vector<FriendInfo>* list) {
    if (!self) return;
    self->_loading = false;
    // A successful answer with a null or empty list is not an error, but it takes the same path as
    // a failure with its own text, so the tip appears in both cases.
    if (success && list && !list->empty()) {
      self->ProcessFriends(*list);
      return;
    }
    self->ShowErrorWindow(success ? "No friends. \n You can add friends \nwhile playing online" : "Fetching friends failed");
    if (self->tipText) self->tipText->SetActive(true);
  });
}

void UIFriendsPanel::ProcessFriends(const std::vector<FriendInfo>& list) {
  // Replaces the list instead of adding to it, so loading twice does not show a friend twice.
  friends.clear();
  if (tipText) tipText->SetActive(false);
  PhotonManager* photon = PhotonManager::instance;
  for (const FriendInfo& entry : list) {
    // A friend missing from Photon's list, or a list not there yet, counts as offline, so
    // ChallengeFriend will use a push notification.
    bool online = false;
    if (photon && photon->playfabFriends)
      for (const PlayfabFriendData& f : *photon->playfabFriends)
        if (f.playfabID == entry.playerId && f.isOnline) online = true;
    friends.push_back(FriendItem::Create(entry.displayName, entry.playerId, online, isInvitePanel, entry.lastLoginAt));
  }
  // Takes down the layer that LoadFriends put up; the invitation list never showed one, and hiding
  // here could remove the room's own.
  if (!isInvitePanel) DialogBox::HideLoadingScreen();
  if (!friends.empty() && friendsPanelScrollView) friendsPanelScrollView->StartScrollView(friends);
}

void UIFriendsPanel::ShowErrorWindow(const std::string& message) {
  // The invitation list fails without a dialog; there the caller's tip text is the only sign.
  if (isInvitePanel) return;
  DialogBox::HideLoadingScreen();
  // The dialog's callback holds a copy of the function, so it does not depend on the panel still
  // existing when the player presses Ok.
  std::function<void()> close = closeFriendsWindow;
  DialogBox::Show("Alert", message, "Ok", [close](bool, bool) {
    if (close) close();
  });
}

}  // namespace fourinarow
