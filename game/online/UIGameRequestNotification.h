// UIGameRequestNotification: the incoming-challenge panel. Challenges (the invitation texts of
// Game::onGameRequestEvent) queue up and are shown one after the other: the panel slides down with
// "NAME sent a game challenge", waits for Accept or Reject with no time limit, slides back up, and a
// second later the next one comes. Accept answers the sender with JOINGAME and joins the room;
// Reject answers with REJECTGAME.
//
//   Game::onGameRequestEvent.Raise(inviteJSON);   // PhotonManager, on a CHALLENGEFRIEND message
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "online/Invitation.h"
#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/Object.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {

class UIGameRequestNotification : public Component {
 public:
  static constexpr float SLIDE_DELAY = 0.2f;
  static constexpr float SLIDE_TIME = 0.5f;
  static constexpr float AFTER_ANSWER = 1.0f;

  // The scene's references and values.
  Ref<GameObject> root;  // the panel that slides; shown at y 0
  Ref<Text> statusLabel;
  float hideYPosition = 200;

  std::vector<std::string> messagesStack;
  bool handlingStack = false;
  bool respondedToButtons = false;
  std::string senderID;
  std::optional<Invitation> json;  // the challenge on show

  // True from the slide-in of a challenge until its answer.
  bool waitingForAnswer() const { return _phase == Phase::Showing; }

  void OnGameRequest(const std::string& inviteJSON);
  void Accept();
  void Reject();

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  enum class Phase { Idle, Showing, AfterAnswer };
  void StartPresenting();
  // Shows the batch's entry at _index, skipping texts that are not JSON; false at the batch's end.
  bool ShowCurrent();
  bool Step(float dt);
  void Slide(float fromY, float toY);
  void Hide();

  Subscription _requestSubscription;
  std::vector<std::string> _batch;
  size_t _index = 0;
  Phase _phase = Phase::Idle;
  float _wait = 0;
  RoutineId _routine = 0;
};

}  // namespace fourinarow
