// The quick chat of an online match: ChatPresets (the texts, an asset), UIChatPreset (one button per
// text) and UIChatPanel (the chat window's list of buttons). A tap closes the chat window and sends
// the text to the opponent as "TEXT|CHATMESSAGE"; the opponent's screen shows it in the chat bubble.
// Against the disguised computer opponent the text goes to the real player whose profile it wears.
//
//   panel->chatPreset = ChatPresets{{"Hi!", "Good game"}};
//   panel->chatButtonFactory = [](GameObject* parent) { return ...AddComponent<UIChatPreset>(); };
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/Object.h"
#include "platform/ProcessState.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {

// The quick-chat texts, in the order the designer wrote them.
struct ChatPresets {
  std::vector<std::string> _chatPresets;
  const std::vector<std::string>& chatPresets() const { return _chatPresets; }
};

class UIChatPreset : public Component {
 public:
  // A tap on any preset button, with its text.
  static inline Event<std::string> onButtonClick;
  static inline const ProcessState::Registrar _processState{"UIChatPreset", StateLayer::ONLINE, StateScope::Run,
                                                            [] { onButtonClick.Clear(); }};

  Ref<Text> chatLabel;
  std::string chatPreset;

  void UpdateData(const std::string& text);
  // The button's click.
  void OnClick();
};

class UIChatPanel : public Component {
 public:
  // Makes one preset button (a copy of the template) under `parent`.
  using ButtonFactory = std::function<UIChatPreset*(GameObject* parent)>;

  ChatPresets chatPreset;
  Ref<GameObject> chatPanelParentRect;
  ButtonFactory chatButtonFactory;
  // When above 0, the buttons are stacked from the container's top, this far apart.
  float rowHeight = 0;

  // The buttons made at start, in the order they stand (the last text first).
  const std::vector<Ref<UIChatPreset>>& buttons() const { return _buttons; }

  void OnPresetClick(const std::string& text);

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  Subscription _clickSubscription;
  std::vector<Ref<UIChatPreset>> _buttons;
};

}  // namespace fourinarow
