// PushNotificationManager: registration, invitations out, invitations in.
#include "online/PushNotificationManager.h"

#include <nlohmann/json.hpp>

#include "backend/BackendKeys.h"
#include "backend/EventBody.h"
#include "backend/GameEvents.h"
#include "backend/PlayFabManager.h"
#include "online/Invitation.h"
#include "online/PhotonManager.h"
#include "platform/Log.h"
#include "platform/MainThreadQueue.h"
#include "platform/SceneSingleton.h"
#include "state/Game.h"

namespace fourinarow {

// Registers this device with the push client when the back end reports its set-up, posts
// invitations, and turns arriving notifications into a join of the room they name. Client
// callbacks that need the manager queue their work on MainThreadQueue and look up `instance` again
// when it runs, so work that outlives the manager ends quietly. Received and opened notifications
// meet in HandleOnMainThread, which records the sender and either joins through the current match
// or sets flags in Game. The set-up subscription lasts from OnEnable to OnDisable, the client from
// the first successful InitAsync to OnDestroy.
void PushNotificationManager::Awake() { SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Survive}); }

void PushNotificationManager::OnDestroy() {
  // NOTE: the client goes first: it stops its threads and reports to nobody after this.
  _connection.reset();
  SceneSingleton::Release(instance, this);
}

void PushNotificationManager::OnEnable() {
  // The handler captures a bare `this`, so the subscription is kept in a member that OnDisable
  // resets.
  _setupSubscription = PlayFabManager::onPlayfabSetupCompleteEvent.Subscribe([this](bool success) {
    onPlayfabSetupComplete(success);
  });
}

void PushNotificationManager::OnDisable() { _setupSubscription.Reset(); }

void PushNotificationManager::Update() {
  if (_connection) _connection->Service();
}

// The success flag is ignored: a failed set-up starts registration too.
void PushNotificationManager::onPlayfabSetupComplete(bool) { InitAsync(); }

void PushNotificationManager::InitAsync() {
  // The client is made once and kept; a later set-up calls Initialize on the same one. Without a
  // factory there is no client, and Update and InviteAsync do nothing.
  if (!_connection && connectionFactory) _connection = connectionFactory();
  if (!_connection) return;
  Log::Info("PushNotificationManager: registering");
  _connection->Initialize(_appID, this, [](const std::string& pushId) {
    // Any thread: the rest runs on the main thread.
    MainThreadQueue::Post([pushId] {
      PushNotificationManager* self = PushNotificationManager::instance;
      if (!self) return;
      // Set before the check for empty, so a failed registration clears the local id while the
      // stored player data stays untouched.
      self->localUserID = pushId;
      if (pushId.empty()) {
        Log::Info("PushNotificationManager: no push id; nothing stored");
        return;
      }
      if (PlayFabManager::instance)
        PlayFabManager::instance->UpdateUserData(BackendKeys::PLAYERDATA_PUSHID, pushId, false);
    });
  });
}

std::string PushNotificationManager::InvitationRecord(const std::string& toUseID, const std::string& message,
                                                      const std::string& data) {
  // The invitation travels as a string under "data" inside "data", the inner key that
  // HandleOnMainThread looks up. Message "Hi", data "x" and id "p1" give
  // {"contents":{"en":"Hi"},"data":{"data":"x"},"include_player_ids":["p1"]}.
  nlohmann::ordered_json record = {{"contents", {{"en", message}}},
                                   {"data", {{"data", data}}},
                                   {"include_player_ids", nlohmann::ordered_json::array({toUseID})}};
  // Indent -1 keeps the record on one line. The replace handler puts U+FFFD in place of invalid
  // UTF-8, where the default handler would throw.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PushNotificationManager::InviteAsync(const std::string& toUseID, const std::string& message,
                                          const std::string& data, const std::string&) {
  if (!_connection) return;
  _connection->PostNotification(InvitationRecord(toUseID, message, data), [](bool responded, const std::string&) {
    if (!responded) return;
    MainThreadQueue::Post([] { Game::onGameNotificationEvent.Raise("Invite sent"); });
  });
}

void PushNotificationManager::OnNotificationReceived(const PushNotification& notification) {
  // NOTE: may run on the client's thread; the window's focus is read where it is kept.
  MainThreadQueue::Post([notification] {
    PushNotificationManager* self = PushNotificationManager::instance;
    if (!self) return;
    // An unset isInForeground counts as foreground, so the invitation is handled at once.
    if (!self->isInForeground || self->isInForeground()) {
      self->HandleOnMainThread(notification);
      return;
    }
    if (!self->showDesktopNotification) {
      Log::Info("PushNotificationManager: an invitation arrived while the window is in the background; "
                "no desktop notifications here");
      return;
    }
    // The click may come on any thread and long after this task has ended, so it holds its own
    // copy of the notification and goes through HandleNotification, which queues again.
    self->showDesktopNotification(notification, [notification] {
      if (PushNotificationManager::instance) PushNotificationManager::instance->HandleNotification(notification);
    });
  });
}

void PushNotificationManager::OnNotificationOpened(const PushNotification& notification) { HandleNotification(notification); }

void PushNotificationManager::HandleNotification(const PushNotification& notification) {
  MainThreadQueue::Post([notification] {
    if (PushNotificationManager::instance) PushNotificationManager::instance->HandleOnMainThread(notification);
  });
}

void PushNotificationManager::HandleOnMainThread(const PushNotification& notification) {
  auto data = notification.additionalData.find("data");
  // A notification without this entry is no invitation; it leaves the last sender and the Game
  // flags as they were.
  if (data == notification.additionalData.end()) return;
  std::optional<Invitation> invite = ParseInvitationJSON(data->second);
  // Data that does not parse empties the sender and the room, which leads to the "false" outcome
  // below.
  _senderID = invite ? invite->senderID : std::string();
  _senderName = invite ? invite->senderName : std::string();
  const std::string room = invite ? invite->roomName : std::string();
  std::string outcome = "false";
  if (room.empty()) {
    Game::acceptingInvite = false;
  } else {
    PhotonManager::inviteSenderName = _senderName;
    PhotonManager* photon = PhotonManager::instance;
    // An existing match makes the join itself; otherwise only the mode and the accepting flag are
    // set in Game.
    if (photon && photon->match()) {
      photon->match()->JoinPrivateGameFromInvite(room);
    } else {
      Game::gameMode = GameModes::OnlinePrivate;
      Game::acceptingInvite = true;
    }
    outcome = "true";
  }
  Log::Info("PushNotificationManager: invitation from " + _senderName + " to room " + room);
  // Logged for both outcomes: "true" says that the invitation named a room, not that the join
  // succeeded.
  if (PlayFabManager::instance) {
    const std::string name(GameEventName(GameEvents::AcceptedPrivateGameThroughPushNotification));
    PlayFabManager::instance->LogEvent(GameEvents::AcceptedPrivateGameThroughPushNotification, EventBody(name, outcome));
  }
}

}  // namespace fourinarow
