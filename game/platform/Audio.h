// Audio: the platform's audio playback as the game sees it: clips loaded by resource path and
// players (a music player and an effects player) with play, one-shot play, pause, stop, mute and
// volume. The SDL back end implements it with SDL2_mixer; tests install a recording fake; with no
// device installed every player is silent.
//
//   AudioDevice* audio = AudioDevice::current();                 // never null
//   std::shared_ptr<AudioClip> tap = audio->LoadClip("FX/ButtonTap");   // null when missing
//   std::unique_ptr<AudioSource> sfx = audio->CreateSource(AudioSource::Kind::Effects);
//   sfx->volume = 0.5f;
//   sfx->PlayOneShot(*tap);
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ProcessState.h"

namespace fourinarow {

// A loaded sound. Back ends derive from it to hold their sample data.
class AudioClip {
 public:
  explicit AudioClip(std::string resourcePath) : _resourcePath(std::move(resourcePath)) {}
  virtual ~AudioClip() = default;
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;

  // The resource path it was loaded from ("FX/Slide").
  const std::string& resourcePath() const { return _resourcePath; }

 private:
  std::string _resourcePath;
};

// One player. `volume` (0 to 1) and `mute` are read by the back end whenever it starts or
// updates a sound, so set them before playing; `ApplyVolume` pushes them to what already plays.
class AudioSource {
 public:
  enum class Kind { Music, Effects };

  virtual ~AudioSource() = default;

  float volume = 1;
  bool mute = false;
  bool loop = false;
  // Not scaled by a global listener volume. The desktop has none, so this is recorded only.
  bool ignoreListenerVolume = false;
  std::shared_ptr<AudioClip> clip;

  // Plays `clip` from the start, replacing whatever this player was playing.
  virtual void Play() = 0;
  // Starts `sound` over whatever else plays, at `volume` times `volumeScale`.
  virtual void PlayOneShot(const std::shared_ptr<AudioClip>& sound, float volumeScale = 1) = 0;
  virtual void Pause() = 0;
  virtual void UnPause() = 0;
  virtual void Stop() = 0;
  // True while a sound of this player is playing (paused counts as not playing).
  virtual bool isPlaying() const = 0;
  // Pushes `volume` and `mute` to the sounds that already play.
  virtual void ApplyVolume() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  // The clip at a resource path without extension ("FX/WaterDroplet"), or null when no such
  // resource exists. Every call loads again; callers cache.
  virtual std::shared_ptr<AudioClip> LoadClip(std::string_view resourcePath) = 0;
  virtual std::unique_ptr<AudioSource> CreateSource(AudioSource::Kind kind) = 0;

  // The installed device, or a silent one when none is installed. Never null.
  static AudioDevice* current();
  // Installs `device` (null: back to silence). The caller keeps ownership.
  static void SetCurrent(AudioDevice* device) { Installed() = device; }

 private:

  static AudioDevice*& Installed() {
    static AudioDevice* device = nullptr;
    return device;
  }
  static inline const ProcessState::Registrar _processState{"AudioDevice", StateLayer::ENGINE, StateScope::Host,
                                                            [] { Installed() = nullptr; }};
};

// Plays nothing and loads nothing: what the game hears without an audio back end.
class SilentAudioDevice final : public AudioDevice {
 public:
  std::shared_ptr<AudioClip> LoadClip(std::string_view) override { return nullptr; }
  std::unique_ptr<AudioSource> CreateSource(AudioSource::Kind) override {
    struct Silent final : AudioSource {
      void Play() override {}
      void PlayOneShot(const std::shared_ptr<AudioClip>&, float) override {}
      void Pause() override {}
      void UnPause() override {}
      void Stop() override {}
      bool isPlaying() const override { return false; }
      void ApplyVolume() override {}
    };
    return std::make_unique<Silent>();
  }
};

inline AudioDevice* AudioDevice::current() {
  static SilentAudioDevice silent;
  AudioDevice* device = Installed();
  return device ? device : &silent;
}

}  // namespace fourinarow
