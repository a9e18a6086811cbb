// PhotonManager: the multiplayer connection. Until a realtime service is connected it reports
// that the device is in no room, and every request does nothing.
#pragma once

#include <functional>

#include "platform/Component.h"

namespace fourinarow {

class PhotonManager : public Component {
 public:
  static inline PhotonManager* instance = nullptr;

  bool isInRoom() const { return _isInRoom; }
  void InitPhoton();
  void JoinRandomRoom();
  // Leaves the room; `callback` runs once it has been left.
  void LeaveGame(std::function<void()> callback);
  void RestartGame();
  void SurrenderGame(int winner);
  // A local drop to send to the other device.
  void OnTap(int turnIndex, int cellIndex);
  // The local chip has landed; the turn passes.
  void onTurn(int turnIndex, int cellIndex);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  bool _isInRoom = false;
};

}  // namespace fourinarow
