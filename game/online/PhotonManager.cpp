// PhotonManager: the offline stand-in of the multiplayer connection.
#include "online/PhotonManager.h"

#include "platform/Device.h"
#include "platform/GameObject.h"
#include "platform/SceneSingleton.h"
#include "state/Game.h"
#include "ui/DialogBox.h"

namespace fourinarow {

void PhotonManager::Awake() { SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Survive}); }

void PhotonManager::OnDestroy() { SceneSingleton::Release(instance, this); }

void PhotonManager::InitPhoton() {}
void PhotonManager::JoinRandomRoom() {}
void PhotonManager::LeaveGame(std::function<void()> callback) {
  _isInRoom = false;
  if (callback) callback();
}
void PhotonManager::RestartGame() {}
void PhotonManager::SurrenderGame(int) {}
void PhotonManager::OnTap(int, int) {}
void PhotonManager::onTurn(int, int) {}

bool PhotonManager::CheckForNewVersion() {
  if (Game::photonRemoteGameVersion <= GAMEVERSION) return false;  // unknown (-1) or not newer
  DialogBox::Show("Alert", "Please update the game \nto the latest version \nto play online", "Update", "Later",
                  [](bool response, bool didCancel) {
                    if (response && !didCancel && PhotonManager::instance) PhotonManager::instance->OpenStore();
                  });
  return true;
}

void PhotonManager::OpenStore() {
  Device::OpenURL("https://play.google.com/store/apps/details?id=" + Device::packageIdentifier());
}

void PhotonManager::DisconnectFromPhoton() { _isInRoom = false; }
void PhotonManager::CreatePrivateRoom() {}
void PhotonManager::JoinPrivateRoom(const std::string&) {}
void PhotonManager::InitPhotonChat() {}
void PhotonManager::SendFollowNotice(const std::string&) {}

bool PhotonManager::isFriend(const std::string& playfabID) const {
  if (!playfabFriends) return false;
  for (const PlayfabFriendData& f : *playfabFriends)
    if (f.playfabID == playfabID) return true;
  return false;
}

}  // namespace fourinarow
