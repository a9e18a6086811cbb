// The friends panel: the players this one follows on the back end, each row with the friend's
// avatar, name, last login and online state (from presence, followed while the panel is open), an
// unfollow/follow toggle and the challenge button. A challenge invites the friend into the private
// room this player has opened: a private chat message when the friend is online, a push
// notification otherwise. In its invitation use (isInvitePanel) the rows only invite.
//
//   FriendItem       one row's data; its avatar and push id are read from the friend's public data
//   UIFriendItem     one row's view, rebound by the list to whichever item it shows
//   UIFriendsPanelScrollView  the recycling list: a few row views over any number of items
//   UIFriendsPanel   the panel: reloads from the back end each time it opens
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/http/BackendTypes.h"
#include "platform/widgets/PointerEvents.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {

class UIWindow;

struct FriendItem {
  std::string name;
  std::string playfabID;
  std::optional<std::string> pushNotificationID;
  int guestAvatarID = -1;
  bool isOnline = false;
  bool isInvitePanel = false;
  std::string lastLogin;  // "YYYY-MM-DDTHH:MM:SSZ" as the back end sends it; empty when unknown

  FriendItem() = default;
  FriendItem(std::string name, std::string playfabID, bool isOnline, bool isInvitePanel, std::string lastLogin);
  // A new row's data, with the two reads of the friend's public data started ("guestAvatarID",
  // "pushNotificationID"); their answers fill the item while it lives.
  static std::shared_ptr<FriendItem> Create(std::string name, std::string playfabID, bool isOnline, bool isInvitePanel,
                                            std::string lastLogin);
};

// "Last Login: " with the date and time in the device's regional format; empty for an empty or
// unreadable time.
std::string LastLoginText(const std::string& lastLogin);

class UIFriendItem : public Component {
 public:
  // The scene's references and values.
  Ref<Text> nameLabel;
  Ref<Image> profilePic;
  Ref<Image> onlineStatusIcon;
  Ref<Button> challengeButton;
  Ref<Text> challengeButtonText;
  Ref<Text> lastLoginTime;
  // The follow toggle's label ("Unfollow", "Follow"); may be absent.
  Ref<Text> followButtonText;
  Vec2 challengeButtonInitPos{0, 0};
  Color onlineColor{0, 1, 0, 1};
  Color offlineColor{1, 0, 0, 1};
  // The avatar picture of an index (GameData's); may be empty.
  std::function<const Sprite*(int index)> avatarByIndex;

  std::shared_ptr<FriendItem> item;
  bool invited = false;
  bool didUnfollow = false;

  void UpdateContent(std::shared_ptr<FriendItem> newItem);
  void UpdateItem();
  void ToggleFollow();
  void ChallengeFriend();
  void SendChallenge(const std::string& inviteJSON);
  void SendPushNotification(const std::string& inviteJSON);
  // Colours the status mark from the item's online state.
  void ColourStatus();

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void ShowAvatar(int index);
  Subscription _roomSubscription;
};

class UIFriendsPanelScrollView : public Component, public IDragHandler, public IEndDragHandler {
 public:
  using RowFactory = std::function<UIFriendItem*(GameObject* parent)>;

  // The scene's values: the rows' container, how a row view is made, the row height, how many
  // rows are visible at once.
  Ref<GameObject> content;
  RowFactory rowFactory;
  float rowHeight = 150;
  int visibleRows = 5;

  void StartScrollView(const std::vector<std::shared_ptr<FriendItem>>& items);
  // Moves the list by whole rows (positive: further down the list).
  void ScrollBy(int rows);
  int firstRow() const { return _first; }
  const std::vector<Ref<UIFriendItem>>& views() const { return _views; }
  const std::vector<std::shared_ptr<FriendItem>>& items() const { return _items; }

  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;

 private:
  void Bind();
  std::vector<std::shared_ptr<FriendItem>> _items;
  std::vector<Ref<UIFriendItem>> _views;
  int _first = 0;
  float _dragged = 0;
};

class UIFriendsPanel : public Component {
 public:
  static constexpr float LOAD_DELAY = 0.1f;

  // The scene's references and values.
  Ref<UIWindow> friendsWindow;
  Ref<UIFriendsPanelScrollView> friendsPanelScrollView;
  Ref<GameObject> tipText;
  bool isInvitePanel = false;
  // Closes the friends window (after the error dialog).
  std::function<void()> closeFriendsWindow;

  std::vector<std::shared_ptr<FriendItem>> friends;
  // True between a load's request and its answer.
  bool loading() const { return _loading; }

  void ResetFriends();
  void LoadFriends();
  void ProcessFriends(const std::vector<FriendInfo>& list);
  void ShowErrorWindow(const std::string& message);
  // A friend came online or went offline: their rows (the shown ones and the rest of the list)
  // take the new state, so the status mark and what the challenge sends (a chat message to an
  // online friend, a push invitation otherwise) follow it while the panel is open.
  void OnFriendPresence(const std::string& playfabID, bool isOnline);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  bool _loading = false;
  Subscription _presenceSubscription;
};

}  // namespace fourinarow
