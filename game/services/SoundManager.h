// SoundManager: background music and sound effects, switched on and off with the preferences.
#pragma once

#include "platform/Component.h"
#include "services/AudioClips.h"

namespace fourinarow {

class SoundManager : public Component {
 public:
  static inline SoundManager* instance = nullptr;

  void PlayOneShot(AudioClips clipName, float volume);
  void PlaySound(AudioClips clipName, float volume);
  void PlayBGMusic();
  void PauseBGMusic();
  void ResumeBGMusic();
  void StopAllSFX();
  void ToggleMusic();
  void ToggleFX();

 protected:
  void Awake() override;
  void OnDestroy() override;
};

}  // namespace fourinarow
