// The headless computer-against-computer run.
#include "app/HeadlessMain.h"

#include <ostream>

#include "app/GameScene.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/store/KeyValueStore.h"
#include "state/Game.h"

namespace fourinarow {
namespace {
// Game time a single match may take before the run gives up on it (a match lasts seconds).
constexpr double MATCH_TIME_LIMIT = 600.0;
}  // namespace

int RunHeadless(const GameOptions& options, std::ostream& out, std::ostream& err) {
  // A run on the virtual clock keeps nothing: the preferences live in memory.
  KeyValueStore preferences = KeyValueStore::InMemory();
  KeyValueStore* previousStore = KeyValueStore::SetShared(&preferences);
  if (options.seed) Random::InitState(*options.seed);
  Game::ResetState();

  int status = 0;
  {
    Engine engine;
    Result<GameSceneObjects> scene = Status(StatusCode::NotFound, "the scene was not built");
    engine.RegisterScene(1, Game::GAMESCENENAME, [&](Engine& e) {
      GameOptions sceneOptions = options;
      sceneOptions.testingAIvsAI = true;  // the computer plays both seats; nothing opens at start
      scene = BuildGameScene(e, sceneOptions);
    });
    engine.LoadScene(1);
    if (!scene.ok()) {
      err << "fourinarow: " << scene.status().message() << "\n";
      KeyValueStore::SetShared(previousStore);
      return 1;
    }
    GameManager* manager = scene->gameManager;
    FourInARow* board = scene->board;

    struct Result {
      bool over = false;
      int winner = -1;
      bool isDraw = false;
    } result;
    Subscription gameOver = FourInARow::onGameOverEvent.Subscribe([&](int winner, bool isDraw) {
      result = {true, winner, isDraw};
    });

    // The first frame starts the components; the board builds itself half a second later.
    engine.RunUntil([&] { return !board->cells.empty(); }, 5.0, options.frameTime);
    if (options.verbose) Log::SetLevel(LogLevel::Info);
    manager->PlayTestAIVsAI();

    int wins[2] = {0, 0}, draws = 0;
    long long totalMoves = 0;
    for (int k = 1; k <= options.matches; ++k) {
      if (!engine.RunUntil([&] { return result.over; }, MATCH_TIME_LIMIT, options.frameTime)) {
        err << "fourinarow: match " << k << " did not end within " << MATCH_TIME_LIMIT << " s of game time\n";
        status = 1;
        break;
      }
      int moves = static_cast<int>(board->cells.size() - board->GetAllEmptyCells().size());
      totalMoves += moves;
      out << "match " << k << ": winner ";
      if (result.isDraw) {
        out << "draw";
        ++draws;
      } else {
        out << result.winner;
        if (result.winner == 0 || result.winner == 1) ++wins[result.winner];
      }
      out << " in " << moves << " moves\n";
      int winner = result.isDraw ? -1 : result.winner;
      result = {};
      // The developer switch suppresses the restart; start the next match as an offline one would.
      if (k < options.matches) manager->RestartGame(winner);
    }
    int played = wins[0] + wins[1] + draws;
    out << "summary: " << played << " matches, seat 0 won " << wins[0] << ", seat 1 won " << wins[1] << ", draws "
        << draws << ", " << (played ? static_cast<double>(totalMoves) / played : 0.0) << " moves per match\n";
  }
  KeyValueStore::SetShared(previousStore);
  return status;
}

}  // namespace fourinarow
