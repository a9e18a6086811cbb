// The headless computer-against-computer run: matches played on a HeadlessSession.
#include "app/HeadlessMain.h"

#include <ostream>

#include "app/HeadlessSession.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Log.h"

namespace fourinarow {
namespace {

// Game time a single match may take before the run gives up on it (a match lasts seconds).
constexpr double MATCH_TIME_LIMIT = 600.0;

// Plays the matches through the match controller and the board of the session's scene, a line per
// match and the summary to `out`. Returns 0, or 1 when a match does not end.
int PlayComputerMatches(HeadlessSession& session, const GameOptions& options, std::ostream& out, std::ostream& err) {
  Engine& engine = session.engine();
  GameManager* manager = session.scene().gameManager;
  FourInARow* board = session.scene().board;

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
  manager->testingLevels = options.levels;
  manager->PlayTestAIVsAI();

  int status = 0;
  int wins[2] = {0, 0}, draws = 0;
  int firstMover = -1;  // the seat whose chip is the first of the match
  Subscription firstTurn = FourInARow::onTurnEvent.Subscribe([&](int turnIndex, int) {
    if (firstMover < 0) firstMover = turnIndex;
  });
  int lossesMovingFirst[2] = {0, 0};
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
    out << " in " << moves << " moves";
    if (options.levelsGiven) {
      out << " (seat " << firstMover << " first)";
      if (!result.isDraw && (result.winner == 0 || result.winner == 1) && firstMover >= 0 && firstMover != result.winner)
        ++lossesMovingFirst[firstMover];
    }
    out << "\n";
    firstMover = -1;
    int winner = result.isDraw ? -1 : result.winner;
    result = {};
    // The developer switch suppresses the restart; start the next match as an offline one would.
    if (k < options.matches) manager->RestartGame(winner);
  }
  int played = wins[0] + wins[1] + draws;
  out << "summary: " << played << " matches, seat 0 won " << wins[0] << ", seat 1 won " << wins[1] << ", draws "
      << draws << ", " << (played ? static_cast<double>(totalMoves) / played : 0.0) << " moves per match\n";
  if (options.levelsGiven)
    out << "levels: seat 0 " << rules::LevelName(options.levels[0]) << ", seat 1 " << rules::LevelName(options.levels[1])
        << "; lost when moving first: seat 0 " << lossesMovingFirst[0] << ", seat 1 " << lossesMovingFirst[1] << "\n";
  return status;
}

}  // namespace

int RunHeadless(const GameOptions& options, std::ostream& out, std::ostream& err) {
  GameOptions sceneOptions = options;
  sceneOptions.testingAIvsAI = true;  // the computer plays both seats; nothing opens at start
  Result<std::unique_ptr<HeadlessSession>> session = HeadlessSession::Open(sceneOptions);
  if (!session.ok()) {
    err << "fourinarow: " << session.status().message() << "\n";
    return 1;
  }
  return PlayComputerMatches(**session, options, out, err);
}

}  // namespace fourinarow
