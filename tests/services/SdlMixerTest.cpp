// The sound manager over the real SDL2_mixer back end. The test environment sets
// SDL_AUDIODRIVER=dummy: a sound device that plays into nothing, so the mixer really decodes and
// mixes the packaged files. Without any device the game must stay silent, not fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/store/KeyValueStore.h"
#include "services/SoundManager.h"
#include "state/PlayerPreference.h"

namespace fourinarow {
namespace {

// Plays sounds through SoundManager on a real SdlAudio device, taking the packaged files from the
// folder named by FOURINAROW_ASSET_DIR or, when that is unset, from the relative folder "assets".
// Each test builds its own SdlAudio. The two that need a manager make the device current before
// the component is added, and clear it only after the Engine's inner scope has ended, so the
// engine is gone before its device is.
std::filesystem::path AssetDir() {
  const char* dir = std::getenv("FOURINAROW_ASSET_DIR");
  return dir ? dir : "assets";
}

class SdlMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeyValueStore::SetShared(&store);
    PlayerPreference::SetIsSFXEnabled(true);
    PlayerPreference::SetIsMusicEnabled(true);
  }
  KeyValueStore store = KeyValueStore::InMemory();
};

TEST_F(SdlMixerTest, EveryEffectAndTheMusicDecodeAndPlay) {
  SdlAudio audio(AssetDir());
  ASSERT_TRUE(audio.isOpen()) << "the dummy driver gives a device";
  AudioDevice::SetCurrent(&audio);
  {
    Engine engine;
    SoundManager* manager = GameObject::Create("SoundManager")->AddComponent<SoundManager>();
    // One frame lets the manager start, which is when the music begins.
    engine.Step(1.0f / 60);
    EXPECT_TRUE(manager->musicSource->isPlaying()) << "the background music loops from the start";

    for (int i = 0; i < AUDIOCLIPS_COUNT; ++i) {
      auto clip = static_cast<AudioClips>(i);
      SCOPED_TRACE(std::string(AudioClipName(clip)));
      ASSERT_NE(manager->LoadAudioClipWithName(clip), nullptr) << "packaged under FX/";
      // Stopping first ties the isPlaying check below to this clip; the tail of the previous
      // effect would pass it too.
      manager->StopAllSFX();
      manager->PlayOneShot(clip, 1.0f);
      EXPECT_TRUE(manager->sfxSource->isPlaying());
    }
    manager->StopAllSFX();
    EXPECT_FALSE(manager->sfxSource->isPlaying());

    manager->MuteSFX();
    manager->PlayOneShot(AudioClips::Slide, 1.0f);
    EXPECT_FALSE(manager->sfxSource->isPlaying()) << "effects switched off play nothing";

    manager->PauseBGMusic();
    EXPECT_FALSE(manager->musicSource->isPlaying());
    manager->ResumeBGMusic();
    EXPECT_TRUE(manager->musicSource->isPlaying());
  }
  AudioDevice::SetCurrent(nullptr);
}

TEST_F(SdlMixerTest, ResourcePathsStayInsideTheAssetFolder) {
  SdlAudio audio(AssetDir());
  EXPECT_NE(audio.LoadClip("FX/Slide"), nullptr);
  EXPECT_EQ(audio.LoadClip("FX/NoSuchSound"), nullptr);
  EXPECT_EQ(audio.LoadClip("../assets/FX/Slide"), nullptr);
  // This path would resolve to the same file as "FX/Slide", which loads above, yet it is refused:
  // a path with ".." gives null wherever it leads.
  EXPECT_EQ(audio.LoadClip("FX/../FX/Slide"), nullptr);
  EXPECT_EQ(audio.LoadClip((AssetDir() / "FX/Slide").string()), nullptr);
  EXPECT_EQ(audio.LoadClip(""), nullptr);
}

TEST_F(SdlMixerTest, NoSoundDeviceMeansSilenceNotFailure) {
  const char* previous = std::getenv("SDL_AUDIODRIVER");
  // The text is copied because setenv may invalidate what getenv returned. After that, `previous`
  // only tells whether the variable was set.
  std::string saved = previous ? previous : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  {
    // SDL reads the driver name when audio is opened, so the device has to be built after the
    // setenv call.
    SdlAudio audio(AssetDir());
    EXPECT_FALSE(audio.isOpen());
    AudioDevice::SetCurrent(&audio);
    {
      Engine engine;
      SoundManager* manager = GameObject::Create("SoundManager")->AddComponent<SoundManager>();
      engine.Step(1.0f / 60);
      EXPECT_NE(manager->LoadAudioClipWithName(AudioClips::ButtonTap), nullptr) << "the file is there";
      manager->PlayOneShot(AudioClips::ButtonTap, 1.0f);
      EXPECT_FALSE(manager->sfxSource->isPlaying());
      // Two toggles bring the music switch back to on, then half a second of frames runs. Nothing
      // is asserted here: the calls only have to get through without a device.
      manager->ToggleMusic();
      manager->ToggleMusic();
      engine.Advance(0.5);
    }
    AudioDevice::SetCurrent(nullptr);
  }
  // A variable that was unset must be removed again, not set to an empty text, so that later tests
  // in the process see the environment they started with.
  if (previous) {
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
}

}  // namespace
}  // namespace fourinarow
