// PhotonManager: the offline stand-in of the multiplayer connection.
#include "online/PhotonManager.h"

#include "platform/GameObject.h"

namespace fourinarow {

void PhotonManager::Awake() {
  if (instance && instance != this) {
    GameObject::Destroy(gameObject());
    return;
  }
  instance = this;
  gameObject()->DontDestroyOnLoad();
}

void PhotonManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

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

}  // namespace fourinarow
