// SoundManager: placeholder until the audio back end lands; every call is a silent no-op.
#include "services/SoundManager.h"

#include "platform/GameObject.h"

namespace fourinarow {

void SoundManager::Awake() {
  if (instance && instance != this) {
    GameObject::Destroy(gameObject());
    return;
  }
  instance = this;
  gameObject()->DontDestroyOnLoad();
}

void SoundManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void SoundManager::PlayOneShot(AudioClips, float) {}
void SoundManager::PlaySound(AudioClips, float) {}
void SoundManager::PlayBGMusic() {}
void SoundManager::PauseBGMusic() {}
void SoundManager::ResumeBGMusic() {}
void SoundManager::StopAllSFX() {}
void SoundManager::ToggleMusic() {}
void SoundManager::ToggleFX() {}

}  // namespace fourinarow
