// SdlAudio: the platform's audio on SDL2_mixer. Clips are files under the asset folder (the
// resource path plus ".wav" or ".ogg"); the music player streams its clip, the effects player mixes
// its sounds on the mixer's channels.
//
//   SdlAudio audio(assetDir);               // opens the sound device, or stays silent
//   AudioDevice::SetCurrent(&audio);
//   ...
//   AudioDevice::SetCurrent(nullptr);       // before `audio` goes
//
// Without a sound device (a machine without sound card; SDL_AUDIODRIVER=dummy gives one that plays
// into nothing) the failure is logged once and everything plays silently: clips still load (so
// "missing" keeps meaning a missing file) and the players keep their state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Audio.h"

namespace fourinarow {

class SdlAudio final : public AudioDevice {
 public:
  static constexpr int CHANNELS = 24;
  static constexpr int FREQUENCY = 44100;

  explicit SdlAudio(std::filesystem::path assetDir);
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // True when the mixer opened a sound device.
  bool isOpen() const;

  std::shared_ptr<AudioClip> LoadClip(std::string_view resourcePath) override;
  std::unique_ptr<AudioSource> CreateSource(AudioSource::Kind kind) override;

  // Pauses every sound while the app is in the background (the players keep their own state).
  void SetSuspended(bool suspended);

  struct State;  // shared with the clips and players, which may outlive this object

 private:
  std::filesystem::path _assetDir;
  std::shared_ptr<State> _state;
};

}  // namespace fourinarow
