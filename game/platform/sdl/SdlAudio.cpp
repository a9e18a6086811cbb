// SdlAudio: clips and players on SDL2_mixer, silent when no sound device opens.
#include "platform/sdl/SdlAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

#include "platform/Log.h"
#include "platform/ProcessState.h"

namespace fourinarow {

// Plays sound files through SDL_mixer: SdlAudio opens the device and finds the files, a clip
// decodes itself when first played, and a source drives either the single music stream or a set of
// effect channels. They share one State, held strongly by the sources and weakly by the clips, so
// they can outlive SdlAudio. Its open flag decides whether the mixer may be called. The music
// stream belongs to the source named in musicOwner, and another source's Play takes it over.
class SdlClip;

struct SdlAudio::State {
  bool open = false;
  // Kept even without a device; a sound started while it is set is paused at once.
  bool suspended = false;
  // Weak, so the list keeps no clip alive; the destructor uses it to free samples before the mixer
  // closes.
  std::vector<std::weak_ptr<SdlClip>> clips;
  const void* musicOwner = nullptr;  // the music player whose clip is loaded into the mixer
  // The owner's own pause, kept apart from suspended so that a song its player paused stays paused
  // when the app returns.
  bool musicOwnerPaused = false;
};

// A sound file, decoded on first use: as a chunk for effects, as a stream for music.
class SdlClip final : public AudioClip {
 public:
  SdlClip(std::string resourcePath, std::filesystem::path file, std::weak_ptr<SdlAudio::State> state)
      : AudioClip(std::move(resourcePath)), _file(std::move(file)), _state(std::move(state)) {}
  ~SdlClip() override { Free(); }

  // Null when the device is closed or decoding failed. A failure is remembered, so a bad file is
  // tried and logged once; a closed device does not count as a failure.
  Mix_Chunk* chunk() {
    if (!_chunk && !_failed && IsOpen()) {
      _chunk = Mix_LoadWAV(_file.string().c_str());
      if (!_chunk) Fail();
    }
    return _chunk;
  }
  Mix_Music* music() {
    if (!_music && !_failed && IsOpen()) {
      _music = Mix_LoadMUS(_file.string().c_str());
      if (!_music) Fail();
    }
    return _music;
  }
  // May run twice, first from SdlAudio's destructor and later from the clip's own: the pointers
  // are cleared so the second call does nothing.
  void Free() {
    if (_chunk) Mix_FreeChunk(_chunk);
    if (_music) Mix_FreeMusic(_music);
    _chunk = nullptr;
    _music = nullptr;
  }

 private:
  bool IsOpen() const {
    auto state = _state.lock();
    return state && state->open;
  }
  void Fail() {
    _failed = true;
    Log::Warning("Audio: cannot decode " + _file.string() + ": " + Mix_GetError());
  }

  std::filesystem::path _file;
  std::weak_ptr<SdlAudio::State> _state;
  Mix_Chunk* _chunk = nullptr;
  Mix_Music* _music = nullptr;
  bool _failed = false;
};

namespace {

// Maps 0..1 to the mixer's 0..128, rounding to nearest: 0.7 gives 89.6 + 0.5 = 90.1, cut to 90.
// Values outside the range are clamped first.
int MixVolume(float volume, bool mute) {
  if (mute) return 0;
  return static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}

// Null for an empty pointer and for a clip of another class.
SdlClip* AsSdl(const std::shared_ptr<AudioClip>& clip) { return dynamic_cast<SdlClip*>(clip.get()); }

// The music player: one streamed clip at a time (the mixer has a single music stream).
class SdlMusicSource final : public AudioSource {
 public:
  explicit SdlMusicSource(std::shared_ptr<SdlAudio::State> state) : _state(std::move(state)) {}
  ~SdlMusicSource() override { Stop(); }

  void Play() override {
    Stop();
    SdlClip* sdl = AsSdl(clip);
    if (!sdl) return;
    _started = true;
    _paused = false;
    // Ownership is taken even if nothing can be heard, so a player without a device still counts
    // as playing.
    Own();
    if (Mix_Music* music = _state->open ? sdl->music() : nullptr) {
      Mix_VolumeMusic(MixVolume(volume, mute));
      Mix_PlayMusic(music, loop ? -1 : 1);
      // SetSuspended(false) resumes it later, because Own cleared musicOwnerPaused.
      if (_state->suspended) Mix_PauseMusic();
    }
  }
  void PlayOneShot(const std::shared_ptr<AudioClip>& sound, float) override {
    clip = sound;
    bool wasLooping = loop;
    loop = false;
    Play();
    loop = wasLooping;
  }
  void Pause() override {
    if (!_started) return;
    _paused = true;
    if (Owns()) {
      _state->musicOwnerPaused = true;
      if (_state->open) Mix_PauseMusic();
    }
  }
  void UnPause() override {
    if (!_started || !_paused) return;
    _paused = false;
    if (Owns()) {
      _state->musicOwnerPaused = false;
      // While suspended only the flags change; SetSuspended(false) then starts the music.
      if (_state->open && !_state->suspended) Mix_ResumeMusic();
    }
  }
  void Stop() override {
    if (Owns()) {
      if (_state->open) Mix_HaltMusic();
      _state->musicOwner = nullptr;
    }
    _started = false;
    _paused = false;
  }
  bool isPlaying() const override {
    if (!_started || _paused || !Owns()) return false;
    // Only the mixer knows when a song that does not loop has ended. It also reports paused music
    // as playing, so suspending the app does not look like the end.
    if (_state->open && !loop) return Mix_PlayingMusic() != 0;
    return true;
  }
  void ApplyVolume() override {
    if (Owns() && _state->open) Mix_VolumeMusic(MixVolume(volume, mute));
  }

 private:
  bool Owns() const { return _state->musicOwner == this; }
  void Own() {
    _state->musicOwner = this;
    _state->musicOwnerPaused = false;
  }

  std::shared_ptr<SdlAudio::State> _state;
  bool _started = false;
  bool _paused = false;
};

// The effects player: each sound on a free mixer channel.
class SdlEffectsSource final : public AudioSource {
 public:
  explicit SdlEffectsSource(std::shared_ptr<SdlAudio::State> state) : _state(std::move(state)) {}
  ~SdlEffectsSource() override { Stop(); }

  void Play() override {
    Stop();
    if (clip) PlayOneShot(clip, 1);
  }
  void PlayOneShot(const std::shared_ptr<AudioClip>& sound, float volumeScale) override {
    // Ended sounds go first: if the same clip got its old channel again, the stale entry would
    // look live too.
    Prune();
    SdlClip* sdl = AsSdl(sound);
    if (!sdl || !_state->open) return;
    Mix_Chunk* chunk = sdl->chunk();
    if (!chunk) return;
    int channel = Mix_PlayChannel(-1, chunk, 0);
    if (channel < 0) return;  // every channel busy: the sound is skipped
    // The channel is known only after the start, and it would otherwise keep the volume of its
    // previous sound.
    Mix_Volume(channel, MixVolume(volume * volumeScale, mute));
    if (_state->suspended) Mix_Pause(channel);
    _playing.push_back({channel, chunk, volumeScale});
  }
  void Pause() override {
    Prune();
    _paused = true;
    for (auto& p : _playing) Mix_Pause(p.channel);
  }
  void UnPause() override {
    Prune();
    _paused = false;
    if (_state->suspended) return;
    for (auto& p : _playing) Mix_Resume(p.channel);
  }
  void Stop() override {
    Prune();
    for (auto& p : _playing) Mix_HaltChannel(p.channel);
    _playing.clear();
    _paused = false;
  }
  bool isPlaying() const override {
    if (_paused || !_state->open) return false;
    return std::any_of(_playing.begin(), _playing.end(), [](const Playing& p) { return Live(p); });
  }
  void ApplyVolume() override {
    Prune();
    for (auto& p : _playing) Mix_Volume(p.channel, MixVolume(volume * p.scale, mute));
  }

 private:
  struct Playing {
    int channel;
    Mix_Chunk* chunk;
    float scale;
  };
  // A channel is reused once its sound ends, so the number alone may point to another player's
  // sound; the chunk must match as well. Paused channels still count as playing.
  static bool Live(const Playing& p) { return Mix_Playing(p.channel) && Mix_GetChunk(p.channel) == p.chunk; }
  // With the device closed the mixer must not be asked, so every entry is dropped.
  void Prune() {
    if (!_state->open) {
      _playing.clear();
      return;
    }
    std::erase_if(_playing, [](const Playing& p) { return !Live(p); });
  }

  std::shared_ptr<SdlAudio::State> _state;
  std::vector<Playing> _playing;
  bool _paused = false;
};

std::atomic<bool> gReportedNoDevice{false};  // the warning is written once
const ProcessState::Registrar gSdlAudioState{"SdlAudio", StateLayer::ENGINE, StateScope::Host,
                                             [] { gReportedNoDevice = false; }};

void ReportNoDevice(const std::string& why) {
  // Reads and sets the flag in one step, so two threads cannot both log.
  if (gReportedNoDevice.exchange(true)) return;
  Log::Warning("Audio: no sound device (" + why + "); the game plays without sound");
}

}  // namespace

SdlAudio::SdlAudio(std::filesystem::path assetDir)
    : _assetDir(std::move(assetDir)), _state(std::make_shared<State>()) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    ReportNoDevice(SDL_GetError());
    return;
  }
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    ReportNoDevice(Mix_GetError());
    // Undone here because the destructor returns early when open is false.
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  // Beyond this many sounds at once, Mix_PlayChannel returns -1.
  Mix_AllocateChannels(CHANNELS);
  _state->open = true;
}

SdlAudio::~SdlAudio() {
  if (!_state->open) return;
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  // Clips may outlive the device (the sound manager keeps them): free their samples now.
  for (auto& weak : _state->clips)
    if (auto clip = weak.lock()) clip->Free();
  // From here on, surviving sources and clips make no more mixer calls.
  _state->open = false;
  _state->musicOwner = nullptr;
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::isOpen() const { return _state->open; }

std::shared_ptr<AudioClip> SdlAudio::LoadClip(std::string_view resourcePath) {
  std::filesystem::path relative(resourcePath);
  // Resource paths name files inside the asset folder, never outside it.
  if (resourcePath.empty() || relative.is_absolute()) return nullptr;
  for (const auto& part : relative)
    if (part == "..") return nullptr;
  std::error_code ec;
  for (const char* extension : {".wav", ".ogg"}) {
    std::filesystem::path file = _assetDir / relative;
    // Appends to the whole name: "v1.2" becomes "v1.2.wav", where replace_extension would give
    // "v1.wav". A .wav wins over an .ogg of the same name.
    file += extension;
    if (std::filesystem::is_regular_file(file, ec)) {
      auto clip = std::make_shared<SdlClip>(std::string(resourcePath), file, _state);
      // Each load makes a new clip, so expired entries are dropped here to keep the list from
      // growing.
      std::erase_if(_state->clips, [](const std::weak_ptr<SdlClip>& w) { return w.expired(); });
      _state->clips.push_back(clip);
      return clip;
    }
  }
  return nullptr;
}

std::unique_ptr<AudioSource> SdlAudio::CreateSource(AudioSource::Kind kind) {
  if (kind == AudioSource::Kind::Music) return std::make_unique<SdlMusicSource>(_state);
  return std::make_unique<SdlEffectsSource>(_state);
}

void SdlAudio::SetSuspended(bool suspended) {
  if (_state->suspended == suspended) return;
  // Stored before the open check, so the state is right even when there is no mixer to pause.
  _state->suspended = suspended;
  if (!_state->open) return;
  if (suspended) {
    Mix_Pause(-1);
    Mix_PauseMusic();
  } else {
    Mix_Resume(-1);
    if (_state->musicOwner && !_state->musicOwnerPaused) Mix_ResumeMusic();
  }
}

}  // namespace fourinarow
