// The quick chat: the buttons and the message to the opponent.
#include "online/UIChatPanel.h"

#include "online/PhotonManager.h"
#include "platform/GameObject.h"

namespace fourinarow {

// Builds one button per preset text and sends a tapped text to the opponent of the current match.
// Taps reach the panel through the static onButtonClick event, so a button needs no pointer to its
// panel, and a panel listens only while enabled.
void UIChatPreset::UpdateData(const std::string& text) {
  chatPreset = text;
  if (chatLabel) chatLabel->text = text;
}

void UIChatPreset::OnClick() { onButtonClick.Raise(chatPreset); }

void UIChatPanel::Start() {
  GameObject* parent = chatPanelParentRect.get();
  if (!parent || !chatButtonFactory) return;
  for (const std::string& text : chatPreset.chatPresets()) {
    UIChatPreset* button = chatButtonFactory(parent);
    if (!button) continue;
    button->gameObject()->SetActive(true);
    // Each new button goes to the front, here and in `_buttons`, so texts A, B, C stand as C, B, A
    // in both.
    button->gameObject()->SetSiblingIndex(0);
    button->UpdateData(text);
    _buttons.insert(_buttons.begin(), Ref<UIChatPreset>(button));
  }
  if (rowHeight <= 0) return;
  // Centres the stack on y = 0: three children with rowHeight 40 stand at 40, 0 and -40. The count
  // takes in children that were in the container before.
  const float top = (static_cast<float>(parent->childCount()) - 1) * rowHeight / 2;
  for (size_t i = 0; i < parent->childCount(); ++i)
    parent->GetChild(i)->rect().anchoredPosition = {0, top - static_cast<float>(i) * rowHeight};
}

void UIChatPanel::OnEnable() {
  _clickSubscription = UIChatPreset::onButtonClick.Subscribe([this](const std::string& text) { OnPresetClick(text); });
}

void UIChatPanel::OnDisable() { _clickSubscription.Reset(); }

void UIChatPanel::OnPresetClick(const std::string& text) {
  PhotonManager* photon = PhotonManager::instance;
  OnlineMatch* match = photon ? photon->match() : nullptr;
  if (match) match->HideChatWindow();
  std::string opponent = match ? match->OpponentPlayfabID() : std::string();
  if (photon && !opponent.empty()) photon->SendPrivateMessage(opponent, text + "|CHATMESSAGE");
}

}  // namespace fourinarow
