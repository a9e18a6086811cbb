// PlayFabManager: the app's session with the game back end.
#pragma once

#include <string>

#include "backend/EventBody.h"
#include "backend/GameEvents.h"
#include "platform/Component.h"
#include "platform/Event.h"

namespace fourinarow {

class PlayFabManager : public Component {
 public:
  using PlayfabSetupComplete = bool;  // the event's argument: success
  static inline PlayFabManager* instance = nullptr;
  static inline Event<bool> onPlayfabSetupCompleteEvent;

  bool loggedInToCurrentSession = false;
  int guestAvatarIndex = -1;
  std::string guestname;
  int winCount = 0;

  void LogEvent(GameEvents eventName, const EventBody& body);
  void SubmitStatistic(const std::string& statisticName, int statisticValue);

 protected:
  void Awake() override;
  void OnDestroy() override;
};

}  // namespace fourinarow
