// PushNotificationManager: invitations to friends who are not in the game. After every back-end
// set-up it registers this device with the push service and stores the device's push id as public
// player data ("pushNotificationID"), so that friends can address it; it posts invitations to a
// friend's push id; and when an invitation arrives while the game runs, or is opened, it joins the
// private game it names at once (no question, no answer to the inviter).
//
// On the desktop "the notification will show" means the game window is in the foreground: the game
// joins at once. While the window is minimised or unfocused, a desktop notification is shown
// (showDesktopNotification, set by the composition root); clicking it opens the invitation.
//
//   PushNotificationManager::instance->InviteAsync(friendPushId, "Ann inviting you to a private game", json, "");
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "online/PushLinks.h"
#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/ProcessState.h"

namespace fourinarow {

class PushNotificationManager : public Component, public PushListener {
 public:
  static inline PushNotificationManager* instance = nullptr;
  static inline const ProcessState::Registrar _processState{"PushNotificationManager", StateLayer::ONLINE,
                                                            StateScope::Run, [] { instance = nullptr; }};

  using ConnectionFactory = std::function<std::unique_ptr<PushConnection>()>;
  // The desktop's notification: shows `notification`; `onOpened` runs (on any thread) when the player
  // clicks it. Empty: not available (one log line instead).
  using DesktopNotifier = std::function<void(const PushNotification& notification, std::function<void()> onOpened)>;

  // The scene's and the composition root's settings.
  std::string _appID = "fourinarow";
  ConnectionFactory connectionFactory;
  // True while the game window has the focus and is not minimised; empty: always.
  std::function<bool()> isInForeground;
  DesktopNotifier showDesktopNotification;

  std::string localUserID;
  const std::string& senderID() const { return _senderID; }
  const std::string& senderPushID() const { return _senderPushID; }
  const std::string& senderName() const { return _senderName; }
  PushConnection* connection() const { return _connection.get(); }

  void onPlayfabSetupComplete(bool success);
  void InitAsync();
  void InviteAsync(const std::string& toUseID, const std::string& message, const std::string& data,
                   const std::string& toPlayerName);
  // Hands the notification to the main thread (any thread may call it).
  void HandleNotification(const PushNotification& notification);

  // PushListener (any thread).
  void OnNotificationReceived(const PushNotification& notification) override;
  void OnNotificationOpened(const PushNotification& notification) override;

  // The record posted for an invitation.
  static std::string InvitationRecord(const std::string& toUseID, const std::string& message, const std::string& data);

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

 private:
  void HandleOnMainThread(const PushNotification& notification);

  std::unique_ptr<PushConnection> _connection;
  Subscription _setupSubscription;
  std::string _senderID;
  std::string _senderPushID;
  std::string _senderName;
};

}  // namespace fourinarow
