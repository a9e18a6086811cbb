// UIGameRequestNotification: the queue of challenges, the slide and the answers.
#include "online/UIGameRequestNotification.h"

#include "backend/PlayerProfile.h"
#include "online/PhotonManager.h"
#include "platform/GameObject.h"
#include "platform/tween/Tween.h"
#include "services/AudioClips.h"
#include "services/SoundManager.h"
#include "state/Game.h"

namespace fourinarow {

// Presents challenge texts one at a time. OnGameRequest appends to messagesStack and, when no
// batch is in hand, StartPresenting copies the stack and starts a per-frame routine. Step holds an
// entry in Showing until Accept or Reject sets respondedToButtons, pauses in AfterAnswer, then
// shows the next one. Requests arriving meanwhile form the next batch. Awake parks the panel at
// hideYPosition before the first slide.
void UIGameRequestNotification::Awake() {
  if (root) root->rect().anchoredPosition = {0, hideYPosition};
}

void UIGameRequestNotification::OnEnable() {
  _requestSubscription = Game::onGameRequestEvent.Subscribe([this](const std::string& text) { OnGameRequest(text); });
}

void UIGameRequestNotification::OnDisable() {
  _requestSubscription.Reset();
  // NOTE: the routine died with the deactivation; what was waiting is shown when it comes back.
  _routine = 0;
  handlingStack = false;
  _phase = Phase::Idle;
}

void UIGameRequestNotification::OnGameRequest(const std::string& inviteJSON) {
  messagesStack.push_back(inviteJSON);
  if (!handlingStack) StartPresenting();
}

void UIGameRequestNotification::StartPresenting() {
  handlingStack = true;
  // A copy: messagesStack keeps these entries at its front until Step erases them, so new requests
  // can be appended meanwhile.
  _batch = messagesStack;
  _index = 0;
  if (!ShowCurrent()) {
    // Nothing in the batch could be shown; the routine still ends through Step.
    _phase = Phase::Idle;
  }
  _routine = StartRoutine([this](float dt) { return Step(dt); });
}

bool UIGameRequestNotification::ShowCurrent() {
  while (_index < _batch.size()) {
    respondedToButtons = false;
    json = ParseInvitationJSON(_batch[_index]);
    if (!json) {  // not JSON: skipped
      ++_index;
      continue;
    }
    senderID = json->senderID;
    if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::ButtonTap, 1.0f);
    Slide(hideYPosition, 0);
    if (statusLabel) statusLabel->text = json->senderName + " sent a game challenge";
    _phase = Phase::Showing;
    return true;
  }
  return false;
}

bool UIGameRequestNotification::Step(float dt) {
  if (_phase == Phase::Showing) {
    if (!respondedToButtons) return false;
    _phase = Phase::AfterAnswer;
    // Sliding away takes 0.2 s of delay plus 0.5 s of motion, 0.7 s in all, which fits in this 1 s
    // pause.
    _wait = AFTER_ANSWER;
    return false;
  }
  if (_phase == Phase::AfterAnswer) {
    _wait -= dt;
    if (_wait > 0) return false;
    ++_index;
    if (ShowCurrent()) return false;
  }
  // The batch is done: what came meanwhile is the next batch.
  _phase = Phase::Idle;
  handlingStack = false;
  // Drops just the finished batch. With a batch of 1 and two requests added meanwhile, the stack
  // holds 3, loses 1, and the other 2 are presented next.
  messagesStack.erase(messagesStack.begin(),
                      messagesStack.begin() + static_cast<std::ptrdiff_t>(std::min(_batch.size(), messagesStack.size())));
  _batch.clear();
  // Must come before StartPresenting, which stores the new routine's id here.
  _routine = 0;
  if (!messagesStack.empty()) StartPresenting();
  return true;
}

void UIGameRequestNotification::Slide(float fromY, float toY) {
  GameObject* panel = root.get();
  if (!panel) return;
  Tween::Cancel(panel);
  Ref<GameObject> target = root;
  Tween::Value(panel, Vec2{0, fromY}, Vec2{0, toY}, SLIDE_TIME)
      .SetDelay(SLIDE_DELAY)
      .SetEase(Ease::OutBack)
      .SetOnUpdate([target](Vec2 position) {
        if (target) target->rect().anchoredPosition = position;
      });
}

void UIGameRequestNotification::Hide() { Slide(0, hideYPosition); }

void UIGameRequestNotification::Accept() {
  // After an answer senderID and json still hold that challenge, so a tap outside Showing must not
  // use them.
  if (_phase != Phase::Showing) return;
  PhotonManager* photon = PhotonManager::instance;
  if (!senderID.empty() && photon) photon->SendPrivateMessage(senderID, PlayerProfile::playerName() + " Joining The Game.|JOINGAME");
  if (photon && photon->match()) photon->match()->AcceptPrivateGameChallenge(json ? json->roomName : std::string());
  respondedToButtons = true;
  Hide();
}

void UIGameRequestNotification::Reject() {
  if (_phase != Phase::Showing) return;
  PhotonManager* photon = PhotonManager::instance;
  if (!senderID.empty() && photon) photon->SendPrivateMessage(senderID, PlayerProfile::playerName() + " Rejected Your Request|REJECTGAME");
  // Set even when no message could be sent: Step waits on this flag without a time limit.
  respondedToButtons = true;
  Hide();
}

}  // namespace fourinarow
