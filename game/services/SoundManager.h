// SoundManager: the looping background music and the sound effects, switched on and off together
// with the stored preferences (isMusicEnabled, isSFXEnabled). Effects are loaded from the resource
// path "FX/<name>" on first use and kept, a missing one as missing.
//
//   if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::Slide, 1.0f);
//   SoundManager::instance->ToggleMusic();        // the pause window's music switch
//
// The two players come from the installed audio device when the scene does not set them; without
// a device every call is silent. The single instance survives scene loads; a second copy destroys
// itself.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Audio.h"
#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/ProcessState.h"
#include "services/AudioClips.h"

namespace fourinarow {

class SoundManager : public Component {
 public:
  using OnToggle = std::function<void(bool muted)>;

  static inline SoundManager* instance = nullptr;
  // Raised with true when muted and false when unmuted.
  static inline Event<bool> onMusicToggleEvent;
  static inline Event<bool> onFXToggleEvent;
  static inline const ProcessState::Registrar _processState{"SoundManager", StateLayer::SERVICES, StateScope::Run, [] {
    instance = nullptr;
    onMusicToggleEvent.Clear();
    onFXToggleEvent.Clear();
  }};

  // The resource the music is loaded from when the scene sets no bgMusicClip.
  static constexpr const char* BGMUSIC_RESOURCE = "Music/Background";

  // Scene values. Set them on an inactive object before it wakes, or leave the defaults.
  std::shared_ptr<AudioClip> bgMusicClip;
  std::unique_ptr<AudioSource> musicSource;
  std::unique_ptr<AudioSource> sfxSource;
  float musicVolume = 0.45f;
  float sfxVolume = 1.0f;
  // Effects loaded so far; a null clip marks a resource that does not exist.
  std::map<AudioClips, std::shared_ptr<AudioClip>> audioClipsMap;

  // An overlapping effect at `volume` (0 to 1). Silent while effects are disabled.
  void PlayOneShot(AudioClips clipName, float volume);
  void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volume);
  // Like PlayOneShot, but the effect replaces whatever the effects player was playing.
  void PlaySound(AudioClips clipName, float volume);
  void PlaySound(const std::shared_ptr<AudioClip>& clip, float volume);
  // The cached clip, or the one loaded now from "FX/" + the name (null when it does not exist).
  std::shared_ptr<AudioClip> LoadAudioClipWithName(AudioClips clipName);

  void PlayBGMusic();
  void PauseBGMusic();
  void ResumeBGMusic();
  void StopAllSFX();
  void ToggleMusic();
  void MuteMusic();
  void UnMuteMusic();
  void ToggleFX();
  void MuteSFX();
  void UnMuteSFX();

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
};

}  // namespace fourinarow
