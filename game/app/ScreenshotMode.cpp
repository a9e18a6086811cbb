// The screenshot mode: the columns played through the board's own tap path, then the picture.
#include "app/ScreenshotMode.h"

#include <algorithm>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>

#include "app/WindowedSession.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "match/Player.h"
#include "platform/Log.h"
#include "platform/sdl/Screenshot.h"
#include "platform/store/KeyValueStore.h"

namespace fourinarow {
namespace {

constexpr float SCREENSHOT_FRAME = 1.0f / 60.0f;

std::deque<int> ParseColumns(const std::string& text) {
  std::deque<int> columns;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    if (!item.empty()) columns.push_back(std::stoi(item));
  }
  return columns;
}

// Plays the screenshot's columns through the board's own tap path, one whenever a person on this
// device may drop: the board is built, a match runs, no chip is falling and the seat is not the
// computer's.
class MovePlayer {
 public:
  MovePlayer(FourInARow* board, std::deque<int> columns) : _board(board), _columns(std::move(columns)) {}

  void Frame() {
    if (_columns.empty() || !_board) return;
    GameManager* manager = GameManager::instance;
    if (!manager || _board->cells.empty() || manager->players.empty()) return;
    if (!_startedPassAndPlay) {
      // The first match (against the computer) has opened: replace it by pass and play, so that
      // every given column is a person's move.
      _startedPassAndPlay = true;
      manager->PlayPVP(false);
      return;
    }
    Player* current = manager->currentPlayer();
    if (manager->gameOver || _board->tweeningChip || !current || current->isAI) return;
    int column = _columns.front();
    _columns.pop_front();
    _board->OnCellTap(0, Vec2(static_cast<float>(column), 0), false, false);
    if (!_board->tweeningChip) Log::Warning("screenshot: column " + std::to_string(column) + " refused the chip");
  }

 private:
  FourInARow* _board;
  std::deque<int> _columns;
  bool _startedPassAndPlay = false;
};

}  // namespace

void SeedReturningPlayer(KeyValueStore& store) {
  store.SetInt("1", 1);  // the preferences' first-launch marker
  store.SetInt("isLoggedIn", 1);
  store.SetString("loginType", "Guest");
  store.SetString("playerName", "Annie");
  store.SetInt("avatarIndex", 2);
  store.SetInt("didShowTutorial", 1);
  store.SetInt("didRate", 1);
  for (const char* on : {"isMusicEnabled", "isSFXEnabled", "vibrationEnabled"}) store.SetInt(on, 1);
  store.SetInt("coins", 1250);
}

int RunScreenshot(WindowedSession& session, const GameOptions& options) {
  Engine& engine = session.engine();
  // The screenshot starts on the play scene itself, without the boot scene.
  session.RegisterGameScene();
  engine.LoadScene(1);
  if (!session.sceneStatus().ok()) {
    std::cerr << "fourinarow: " << session.sceneStatus().message() << "\n";
    return 1;
  }
  int status = 0;
  MovePlayer moves(session.scene().board, ParseColumns(options.moves));
  while (Time::time() < options.screenshotAfter - 1e-6 && !engine.quitRequested()) {
    session.driver().PollEvents(engine);
    moves.Frame();
    engine.Step(SCREENSHOT_FRAME);
  }
  session.renderer().Render();
  if (Status saved = SaveScreenshot(session.driver().renderer(), options.screenshot); !saved.ok()) {
    std::cerr << "fourinarow: " << saved.message() << "\n";
    status = 1;
  }
  engine.Quit();
  return status;
}

}  // namespace fourinarow
