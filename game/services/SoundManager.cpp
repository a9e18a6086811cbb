// SoundManager: music and effects over the platform's audio players, with the switches kept in
// the preferences.
#include "services/SoundManager.h"

#include <string>

#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/SceneSingleton.h"
#include "state/PlayerPreference.h"

namespace fourinarow {

// Plays background music and sound effects through two audio sources, one for each kind, on a
// single instance that survives scene loads. Awake claims the instance and prepares the sources,
// then Start begins the music if the player has it on. Effects are loaded by name, cached and
// played on the one shared source. The on/off choices live in PlayerPreference and are read again
// at each play request, while the mute methods store the choice, adjust the source and tell
// listeners.
void SoundManager::Awake() {
  if (!SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Survive})) return;

  AudioDevice* audio = AudioDevice::current();
  // A source or clip that is already set is kept; only the missing ones are created.
  if (!musicSource) musicSource = audio->CreateSource(AudioSource::Kind::Music);
  if (!sfxSource) sfxSource = audio->CreateSource(AudioSource::Kind::Effects);
  if (!bgMusicClip) bgMusicClip = audio->LoadClip(BGMUSIC_RESOURCE);

  musicSource->volume = musicVolume;
  musicSource->loop = true;
  musicSource->ignoreListenerVolume = true;
  sfxSource->volume = sfxVolume;
}

void SoundManager::Start() {
  // A copy that did not win the claim in Awake must not start a second music track.
  if (instance != this) return;
  if (PlayerPreference::isMusicEnabled()) {
    PlayBGMusic();
    Log::Info("Playing Music " + std::to_string(musicVolume));
  }
}

void SoundManager::OnDestroy() { SceneSingleton::Release(instance, this); }

std::shared_ptr<AudioClip> SoundManager::LoadAudioClipWithName(AudioClips clipName) {
  if (auto it = audioClipsMap.find(clipName); it != audioClipsMap.end()) return it->second;
  std::string path = "FX/" + std::string(AudioClipName(clipName));
  std::shared_ptr<AudioClip> clip = AudioDevice::current()->LoadClip(path);
  // The result is stored even if it is null, so a clip that failed to load is not tried again.
  // ButtonTap is looked up as "FX/ButtonTap".
  audioClipsMap.emplace(clipName, clip);
  return clip;
}

void SoundManager::PlayOneShot(AudioClips clipName, float volume) { PlayOneShot(LoadAudioClipWithName(clipName), volume); }

void SoundManager::PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volume) {
  if (!sfxSource || !clip || !PlayerPreference::isSFXEnabled()) return;
  // The volume belongs to the shared source, so it stays in force there until another play call
  // sets it.
  sfxSource->volume = volume;
  sfxSource->ignoreListenerVolume = true;
  sfxSource->PlayOneShot(clip);
}

void SoundManager::PlaySound(AudioClips clipName, float volume) { PlaySound(LoadAudioClipWithName(clipName), volume); }

void SoundManager::PlaySound(const std::shared_ptr<AudioClip>& clip, float volume) {
  if (!sfxSource || !clip || !PlayerPreference::isSFXEnabled()) return;
  sfxSource->volume = volume;
  sfxSource->ignoreListenerVolume = true;
  // Unlike PlayOneShot, this replaces the clip held by the source before playing it.
  sfxSource->clip = clip;
  sfxSource->Play();
}

void SoundManager::PlayBGMusic() {
  if (!musicSource) return;
  // The clip is assigned even while music is off; only playback depends on the preference.
  musicSource->clip = bgMusicClip;
  if (PlayerPreference::isMusicEnabled()) musicSource->Play();
}

void SoundManager::PauseBGMusic() {
  if (musicSource) musicSource->Pause();
}

void SoundManager::ResumeBGMusic() {
  // Music switched off during a pause stays paused.
  if (musicSource && PlayerPreference::isMusicEnabled()) musicSource->UnPause();
}

void SoundManager::StopAllSFX() {
  if (sfxSource) sfxSource->Stop();
}

void SoundManager::ToggleMusic() {
  if (PlayerPreference::isMusicEnabled()) {
    MuteMusic();
  } else {
    UnMuteMusic();
  }
}

void SoundManager::MuteMusic() {
  PlayerPreference::SetIsMusicEnabled(false);
  if (musicSource) {
    // Muting does not stop the track, so unmuting can carry on with it.
    musicSource->mute = true;
    musicSource->ApplyVolume();
  }
  // The argument is true for muted, the opposite of the stored "enabled" value, which is already
  // updated when listeners run.
  if (onMusicToggleEvent.HasListeners()) onMusicToggleEvent.Raise(true);
}

void SoundManager::UnMuteMusic() {
  // Must come before PlayBGMusic below, which reads this preference and would otherwise not play.
  PlayerPreference::SetIsMusicEnabled(true);
  if (musicSource) {
    musicSource->mute = false;
    musicSource->ApplyVolume();
    // Covers a session begun with music off: Start never played the track, so clearing the mute
    // alone would give silence.
    if (!musicSource->isPlaying()) PlayBGMusic();
  }
  if (onMusicToggleEvent.HasListeners()) onMusicToggleEvent.Raise(false);
}

void SoundManager::ToggleFX() {
  if (PlayerPreference::isSFXEnabled()) {
    MuteSFX();
  } else {
    UnMuteSFX();
  }
}

void SoundManager::MuteSFX() {
  if (sfxSource) {
    sfxSource->mute = true;
    sfxSource->ApplyVolume();
  }
  // Stored before the event is raised, so a listener that reads the preference sees the new state.
  PlayerPreference::SetIsSFXEnabled(false);
  if (onFXToggleEvent.HasListeners()) onFXToggleEvent.Raise(true);
}

// Nothing is restarted here, unlike with the music: effects play on request, and the next request
// finds the preference on.
void SoundManager::UnMuteSFX() {
  if (sfxSource) {
    sfxSource->mute = false;
    sfxSource->ApplyVolume();
  }
  PlayerPreference::SetIsSFXEnabled(true);
  if (onFXToggleEvent.HasListeners()) onFXToggleEvent.Raise(false);
}

}  // namespace fourinarow
