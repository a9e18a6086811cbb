// Test fixtures for the board and the match controller: an engine on a virtual clock with the game's
// own board and match controller (BuildMatchObjects), in-memory preferences, recorded haptics, and
// boards painted from pictures.
//
//   Paint({"...X...",
//          "...X..."});           // top row first; 'X' Chip1, 'O' Chip2, '.' empty
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "match/MatchObjects.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/store/KeyValueStore.h"
#include "rules/BoardPicture.h"
#include "services/Vibrations.h"
#include "state/Game.h"

namespace fourinarow::testing {

class RecordingVibrations : public Vibrations {
 public:
  int light = 0;
  int medium = 0;
  void TriggerLightImpact() override { ++light; }
  void TriggerMediumImpact() override { ++medium; }
};

// Colours the board's cells from a picture, top row first. Rows missing from the top are empty.
inline void PaintBoard(FourInARow& board, const std::vector<std::string>& picture) {
  const rules::Board painted = Paint(board.columnCount(), board.rowCount(), picture);
  for (const auto& cell : board.cells) cell->cellColor = painted.At(cell->index);
}

// A bare board (no match controller) with its model built: for the line tests and the model.
class BareBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { engine = std::make_unique<Engine>(); }
  void TearDown() override { engine.reset(); }

  FourInARow& MakeBoard(int columns, int rows) {
    GameObject* object = GameObject::Create("Board");
    board = object->AddComponent<FourInARow>();
    board->xCount = columns + 1;
    board->yCount = rows + 1;
    board->CreateGrid();
    return *board;
  }

  std::unique_ptr<Engine> engine;
  FourInARow* board = nullptr;
};

// The board and the match controller together, as the play scene makes them.
class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeyValueStore::SetShared(&store);
    engine = std::make_unique<Engine>();
  }
  void TearDown() override { engine.reset(); }

  // Builds the objects and runs until the board has made its cells (half a second after start).
  // With `testingAIvsAI` nothing opens by itself and chips fall in 0.1 s.
  void Build(bool testingAIvsAI, int columns = 7, int rows = 6) {
    GameObject* haptics = GameObject::Create("Vibrations");
    vibrations = haptics->AddComponent<RecordingVibrations>();
    BoardSceneData boardData;
    boardData.xCount = columns + 1;
    boardData.yCount = rows + 1;
    MatchSceneData matchData;
    matchData.testingAIvsAI = testingAIvsAI;
    MatchObjects objects = BuildMatchObjects(nullptr, boardData, matchData, {vibrations, nullptr});
    board = objects.board;
    manager = objects.gameManager;
    ASSERT_TRUE(engine->RunUntil([&] { return !board->cells.empty(); }, 2.0));
  }

  void WaitForLanding() { ASSERT_TRUE(engine->RunUntil([&] { return !board->tweeningChip; }, 5.0)); }
  // A local tap on a column (0-based), as a cell view's button sends it.
  void Tap(int column) { board->OnCellTap(0, Vec2(static_cast<float>(column), 0), false, false); }
  void TapAndLand(int column) {
    Tap(column);
    WaitForLanding();
  }
  int ChipsOnBoard() const {
    return static_cast<int>(board->cells.size() - board->GetAllEmptyCells().size());
  }

  KeyValueStore store = KeyValueStore::InMemory();
  std::unique_ptr<Engine> engine;
  FourInARow* board = nullptr;
  GameManager* manager = nullptr;
  RecordingVibrations* vibrations = nullptr;
};

}  // namespace fourinarow::testing
