// The sound manager over a recording audio device: cached loading, the effects switch, music
// that is not restarted, mute switches stored in the preferences, and the haptics switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingAudio.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Haptics.h"
#include "platform/store/KeyValueStore.h"
#include "services/SoundManager.h"
#include "services/Vibrations.h"
#include "state/PlayerPreference.h"

namespace fourinarow {
namespace {

using testing::RecordingAudio;

// Drives SoundManager against RecordingAudio, so that what would be heard is checked as recorded
// clips, volumes and call counts. SetUp installs an in-memory store and the recording device and
// switches effects and music on; a test that wants another setting at start changes the preference
// before Create, which adds the manager and runs one frame. The last test leaves sound aside and
// checks that Vibrations reaches Haptics only while vibration is enabled.
class SoundManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeyValueStore::SetShared(&store);
    AudioDevice::SetCurrent(&audio);
    PlayerPreference::SetIsSFXEnabled(true);
    PlayerPreference::SetIsMusicEnabled(true);
  }
  // Members are destroyed in reverse order, so audio and store go before engine. Emptying the
  // engine here lets the components go while the device and the store still exist.
  void TearDown() override { engine.DestroyAll(); }

  // Empty the engine before calling this a second time: while one manager is registered, a new one
  // destroys its own object during the step and the returned pointer would dangle.
  SoundManager* Create() {
    SoundManager* manager = GameObject::Create("SoundManager")->AddComponent<SoundManager>();
    engine.Step(1.0f / 60);  // Start
    return manager;
  }
  // The unchecked cast holds because SetUp makes RecordingAudio current before a manager exists,
  // and its CreateSource hands out only RecordingAudio::Source.
  RecordingAudio::Source& Music(SoundManager* m) { return static_cast<RecordingAudio::Source&>(*m->musicSource); }
  RecordingAudio::Source& Effects(SoundManager* m) { return static_cast<RecordingAudio::Source&>(*m->sfxSource); }

  Engine engine;
  KeyValueStore store = KeyValueStore::InMemory();
  RecordingAudio audio;
};

TEST_F(SoundManagerTest, EffectsLoadOnceFromTheirResourceNameAndMissingOnesStayMissing) {
  // Has to be listed before the first request, since the manager remembers the result of that one
  // load.
  audio.missing.insert("FX/Sparkle");
  SoundManager* manager = Create();

  auto first = manager->LoadAudioClipWithName(AudioClips::WaterDroplet);
  auto second = manager->LoadAudioClipWithName(AudioClips::WaterDroplet);
  ASSERT_NE(first, nullptr);
  // RecordingAudio makes a new clip on each LoadClip call, so equal pointers mean the second
  // request was answered from the manager's cache.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->resourcePath(), "FX/WaterDroplet");
  EXPECT_EQ(audio.loads["FX/WaterDroplet"], 1);

  manager->PlayOneShot(AudioClips::Sparkle, 1.0f);
  manager->PlayOneShot(AudioClips::Sparkle, 1.0f);
  EXPECT_EQ(audio.loads["FX/Sparkle"], 1) << "a missing resource is remembered as missing";
  EXPECT_EQ(audio.OneShotsOf("FX/Sparkle"), 0);
}

TEST_F(SoundManagerTest, EffectsPlayOnlyWhileEnabledAtTheRequestedVolume) {
  struct Case {
    const char* name;
    bool enabled;
    bool replace;  // PlaySound instead of PlayOneShot
    int oneShots, plays;
  };
  const Case cases[] = {
      {"one-shot, effects on", true, false, 1, 0},
      {"one-shot, effects off", false, false, 0, 0},
      {"replacing, effects on", true, true, 0, 1},
      {"replacing, effects off", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the previous row's manager would still be registered and the new one would
    // remove itself.
    engine.DestroyAll();
    // The device is shared by all rows, so its record is emptied. The `plays` counter needs no
    // reset because it belongs to a source created with each new manager.
    audio.played.clear();
    PlayerPreference::SetIsSFXEnabled(c.enabled);
    SoundManager* manager = Create();
    if (c.replace) {
      manager->PlaySound(AudioClips::WrongTap, 0.1f);
    } else {
      manager->PlayOneShot(AudioClips::WrongTap, 0.1f);
    }
    EXPECT_EQ(audio.OneShotsOf("FX/WrongTap"), c.oneShots);
    EXPECT_EQ(Effects(manager).plays, c.plays);
    for (const auto& p : audio.played) {
      // Create has already started the music, which is recorded in the same list at its own
      // volume.
      if (p.kind != AudioSource::Kind::Effects) continue;
      // A one-shot is recorded as source volume times scale, so 0.1 means the source stood at 1. A
      // replacing sound is recorded at the source volume alone, so there the 0.1 must have been
      // set on the source.
      EXPECT_FLOAT_EQ(p.volume, 0.1f);
      EXPECT_TRUE(manager->sfxSource->ignoreListenerVolume);
    }
  }
}

TEST_F(SoundManagerTest, MusicStartsWithTheSwitchAndIsNeverRestartedByUnmuting) {
  SoundManager* manager = Create();
  ASSERT_EQ(Music(manager).plays, 1) << "music starts when the manager starts";
  EXPECT_TRUE(manager->musicSource->loop);
  EXPECT_EQ(manager->musicSource->clip->resourcePath(), SoundManager::BGMUSIC_RESOURCE);

  manager->UnMuteMusic();
  EXPECT_EQ(Music(manager).plays, 1) << "already playing: not restarted";

  manager->MuteMusic();
  manager->PauseBGMusic();
  // The stored switch is off by now, so resuming must not reach the source: its UnPause count
  // stays 0.
  manager->ResumeBGMusic();
  EXPECT_EQ(Music(manager).unpauses, 0) << "muted music stays paused";
  EXPECT_FALSE(PlayerPreference::isMusicEnabled());

  // A paused source reports that it is not playing, so unmuting goes through Play and the count
  // rises from 1 to 2. In the earlier call the source was still playing and the count stayed at 1.
  manager->UnMuteMusic();
  EXPECT_FALSE(manager->musicSource->mute);
  EXPECT_EQ(Music(manager).plays, 2) << "paused music is started again by unmuting";
}

TEST_F(SoundManagerTest, MusicStaysSilentAtStartWhenSwitchedOff) {
  PlayerPreference::SetIsMusicEnabled(false);
  SoundManager* manager = Create();
  EXPECT_EQ(Music(manager).plays, 0);
}

TEST_F(SoundManagerTest, TogglesStoreTheSwitchesAndReportMutedTrueThenFalse) {
  SoundManager* manager = Create();
  // Declared before the subscriptions so that they are destroyed after them: the handlers write to
  // these vectors through references.
  std::vector<bool> music, effects;
  Subscription m = SoundManager::onMusicToggleEvent.Subscribe([&](bool muted) { music.push_back(muted); });
  Subscription e = SoundManager::onFXToggleEvent.Subscribe([&](bool muted) { effects.push_back(muted); });

  manager->ToggleMusic();
  EXPECT_FALSE(PlayerPreference::isMusicEnabled());
  EXPECT_TRUE(manager->musicSource->mute);
  manager->ToggleMusic();
  EXPECT_TRUE(PlayerPreference::isMusicEnabled());

  manager->ToggleFX();
  EXPECT_FALSE(PlayerPreference::isSFXEnabled());
  EXPECT_TRUE(manager->sfxSource->mute);
  manager->PlayOneShot(AudioClips::Slide, 1.0f);
  EXPECT_EQ(audio.OneShotsOf("FX/Slide"), 0);
  manager->ToggleFX();
  EXPECT_TRUE(PlayerPreference::isSFXEnabled());
  manager->PlayOneShot(AudioClips::Slide, 1.0f);
  EXPECT_EQ(audio.OneShotsOf("FX/Slide"), 1);

  EXPECT_EQ(music, (std::vector<bool>{true, false}));
  EXPECT_EQ(effects, (std::vector<bool>{true, false}));
}

TEST_F(SoundManagerTest, ASecondManagerRemovesItselfAndTheFirstStays) {
  SoundManager* first = Create();
  GameObject* copy = GameObject::Create("SoundManager (copy)");
  copy->AddComponent<SoundManager>();
  engine.Step(1.0f / 60);
  EXPECT_EQ(SoundManager::instance, first);
  // The copy removes its whole GameObject, not just the component, so a lookup by name finds
  // nothing after the step.
  EXPECT_EQ(engine.Find("SoundManager (copy)"), nullptr);
  EXPECT_EQ(Music(first).plays, 1) << "the copy did not start the music again";
}

TEST_F(SoundManagerTest, EveryHapticTriggerHonoursTheVibrationSwitch) {
  Vibrations* vibrations = GameObject::Create("Vibrations")->AddComponent<Vibrations>();
  // Pairs a trigger method with the one pattern it must produce. The nine pairs run once with
  // vibration off and once with it on.
  struct Trigger {
    void (Vibrations::*call)();
    HapticPattern pattern;
  };
  const Trigger triggers[] = {
      {&Vibrations::TriggerDefault, HapticPattern::Default},
      {&Vibrations::TriggerVibrate, HapticPattern::Vibrate},
      {&Vibrations::TriggerSelection, HapticPattern::Selection},
      {&Vibrations::TriggerSuccess, HapticPattern::Success},
      {&Vibrations::TriggerWarning, HapticPattern::Warning},
      {&Vibrations::TriggerFailure, HapticPattern::Failure},
      {&Vibrations::TriggerLightImpact, HapticPattern::LightImpact},
      {&Vibrations::TriggerMediumImpact, HapticPattern::MediumImpact},
      {&Vibrations::TriggerHeavyImpact, HapticPattern::HeavyImpact},
  };
  Haptics& haptics = Haptics::current();
  // Adding the component is enough to prepare the haptics; no engine step has run.
  EXPECT_TRUE(haptics.prepared());
  for (bool enabled : {false, true}) {
    PlayerPreference::SetVibrationEnabled(enabled);
    for (const Trigger& t : triggers) {
      SCOPED_TRACE(std::string(HapticPatternName(t.pattern)) + (enabled ? " on" : " off"));
      // Emptied before each call, so a history of exactly one entry belongs to this trigger alone.
      haptics.ClearHistory();
      (vibrations->*t.call)();
      if (enabled) {
        // Stops the test when nothing was recorded, because back() on an empty history is
        // undefined.
        ASSERT_EQ(haptics.history().size(), 1u);
        EXPECT_EQ(haptics.history().back(), t.pattern);
      } else {
        EXPECT_TRUE(haptics.history().empty());
      }
    }
  }
  vibrations->gameObject()->SetActive(false);
  EXPECT_FALSE(haptics.prepared()) << "released when disabled";
}

}  // namespace
}  // namespace fourinarow
