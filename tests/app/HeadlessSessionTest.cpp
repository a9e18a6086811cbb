// A headless session on the real play scene: the process-wide state it sets (the shared
// preferences, Game's fields, the log level) is its own while it lives and comes back after it,
// also when the scene cannot be built.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/HeadlessSession.h"
#include "board/FourInARow.h"
#include "state/Game.h"
#include "match/GameManager.h"
#include "platform/Log.h"
#include "platform/store/KeyValueStore.h"

namespace fourinarow {
namespace {

GameOptions Options(const std::filesystem::path& assets) {
  GameOptions options;
  options.assetDir = assets;
  options.testingAIvsAI = true;
  options.seed = 3;
  return options;
}

TEST(HeadlessSessionTest, WhatARunChangesComesBackAfterIt) {
  const char* assets = std::getenv("FOURINAROW_ASSET_DIR");
  struct Case {
    const char* name;
    std::filesystem::path assets;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"a run that plays", assets ? assets : "assets", true},
      {"a scene that cannot be built", "/nonexistent-assets", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyValueStore outer = KeyValueStore::InMemory();
    KeyValueStore* before = KeyValueStore::SetShared(&outer);
    Log::SetLevel(LogLevel::Warning);
    {
      Result<std::unique_ptr<HeadlessSession>> session = HeadlessSession::Open(Options(c.assets));
      ASSERT_EQ(session.ok(), c.opens) << session.status().message();
      if (session.ok()) {
        EXPECT_NE(&KeyValueStore::Shared(), &outer) << "the run keeps its preferences in memory";
        Engine& engine = (*session)->engine();
        FourInARow* board = (*session)->scene().board;
        ASSERT_TRUE(engine.RunUntil([&] { return !board->cells.empty(); }, 5.0, 0.05f));
        Log::SetLevel(LogLevel::Error);
        (*session)->scene().gameManager->PlayPVP(false);
        engine.RunUntil([] { return false; }, 1.0, 0.05f);
        EXPECT_EQ(Game::gameMode, GameModes::PlayerVsPlayer);
      }
    }
    EXPECT_EQ(&KeyValueStore::Shared(), &outer);
    EXPECT_EQ(Log::GetLevel(), LogLevel::Warning);
    EXPECT_EQ(Game::gameMode, GameModes::None);
    KeyValueStore::SetShared(before);
  }
}

}  // namespace
}  // namespace fourinarow
