// A recording audio device for tests: clips "exist" for every resource path except the ones
// listed as missing, and the players write down what they were asked to do.
//
//   RecordingAudio audio;
//   AudioDevice::SetCurrent(&audio);
//   ... game code plays sounds ...
//   EXPECT_EQ(audio.OneShotsOf("FX/Slide"), 2);
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Audio.h"

namespace fourinarow::testing {

class RecordingAudio : public AudioDevice {
 public:
  struct Played {
    std::string clip;  // resource path
    float volume;      // the player's volume times the one-shot's scale
    bool oneShot;      // false: Play, replacing what played
    AudioSource::Kind kind;
  };

  class Source : public AudioSource {
   public:
    Source(RecordingAudio& audio, Kind kind) : _audio(audio), _kind(kind) {}
    void Play() override {
      if (!clip) return;
      _audio.played.push_back({clip->resourcePath(), volume, false, _kind});
      _playing = true;
      _paused = false;
      ++plays;
    }
    void PlayOneShot(const std::shared_ptr<AudioClip>& sound, float volumeScale) override {
      if (!sound) return;
      _audio.played.push_back({sound->resourcePath(), volume * volumeScale, true, _kind});
    }
    void Pause() override {
      _paused = true;
      ++pauses;
    }
    void UnPause() override {
      _paused = false;
      ++unpauses;
    }
    void Stop() override {
      _playing = false;
      ++stops;
    }
    bool isPlaying() const override { return _playing && !_paused; }
    void ApplyVolume() override {}

    int plays = 0, pauses = 0, unpauses = 0, stops = 0;

   private:
    RecordingAudio& _audio;
    Kind _kind;
    bool _playing = false;
    bool _paused = false;
  };

  std::shared_ptr<AudioClip> LoadClip(std::string_view resourcePath) override {
    std::string path(resourcePath);
    ++loads[path];
    if (missing.count(path)) return nullptr;
    return std::make_shared<AudioClip>(path);
  }
  std::unique_ptr<AudioSource> CreateSource(AudioSource::Kind kind) override {
    return std::make_unique<Source>(*this, kind);
  }

  int OneShotsOf(const std::string& clip) const {
    int n = 0;
    for (const auto& p : played)
      if (p.clip == clip && p.oneShot) ++n;
    return n;
  }

  std::set<std::string> missing;
  std::map<std::string, int> loads;
  std::vector<Played> played;
};

}  // namespace fourinarow::testing
