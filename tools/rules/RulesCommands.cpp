// The rules tool's commands, played on RulesSession and CountPositions.
#include "RulesCommands.h"

#include <chrono>
#include <set>
#include <sstream>
#include <vector>

#include "RulesSession.h"
#include "rules/Solver.h"

namespace fourinarow {
namespace {

// Plays the moves; the error names the first invalid one.
Status PlayMoves(RulesSession& session, const std::string& moves) {
  for (size_t i = 0; i < moves.size(); ++i) {
    char digit = moves[i];
    // Built before either check so that both errors carry the same prefix; positions count from 1,
    // so "4x" reports "move 2 ('x'): not a column digit".
    std::string which = "move " + std::to_string(i + 1) + " ('" + std::string(1, digit) + "')";
    // A '0' passes this test and is refused by Play, whose columns start at 1.
    if (digit < '0' || digit > '9') return Status(StatusCode::InvalidArgument, which + ": not a column digit");
    // Moves before the bad one stay on the session's board, so callers return at once instead of
    // using it.
    if (Status s = session.Play(digit - '0'); !s.ok()) return Status(s.code(), which + ": " + s.message());
  }
  return Status::Ok();
}

}  // namespace

Status RunPlay(int columns, int rows, const std::string& moves, std::ostream& out) {
  RulesSession session(columns, rows);
  if (Status s = PlayMoves(session, moves); !s.ok()) return s;
  // Output starts only after the whole list has been accepted, so a bad move leaves `out`
  // untouched.
  out << session.Render();
  if (!session.over()) {
    out << "ongoing\n";
  } else if (session.isDraw()) {
    out << "draw\n";
  } else {
    out << "winner: " << session.winner() << "\n";
  }
  return Status::Ok();
}

Status RunPerft(int columns, int rows, int plies, std::ostream& out) {
  std::vector<unsigned long long> counts = CountPositions(columns, rows, plies);
  // The index is the ply: counts[0] is the single empty board.
  for (size_t ply = 0; ply < counts.size(); ++ply) out << ply << " " << counts[ply] << "\n";
  return Status::Ok();
}

Status RunComputerChoice(int columns, int rows, const std::string& moves, unsigned long long seed, std::ostream& out) {
  RulesSession session(columns, rows);
  if (Status s = PlayMoves(session, moves); !s.ok()) return s;
  Result<int> column = session.ComputerChoice(seed);
  // A match that `moves` has already finished ends up here, since PlayMoves accepts the final move
  // itself.
  if (!column.ok())
    return Status(column.status().code(), "after move " + std::to_string(moves.size()) + ": " + column.status().message());
  out << *column << "\n";
  return Status::Ok();
}

Status RunBook(int plies, std::ostream& out) {
  rules::Solver solver(7, 6, 24);
  std::set<std::string> seen;
  // The '|' after each column keeps stacks apart: without it, one chip in the first column and one
  // in the second would give the same key. Mirrored reads the columns right to left.
  auto key = [](const rules::Position& p, bool mirrored) {
    std::string k;
    for (int i = 0; i < p.columns(); ++i) {
      for (auto chip : p.stacks()[static_cast<std::size_t>(mirrored ? p.columns() - 1 - i : i)]) k += static_cast<char>('0' + chip);
      k += '|';
    }
    return k;
  };
  // 0-based columns from the centre outwards; the search below stops at the first proven win, so
  // this order decides which column is written.
  const int order[7] = {3, 2, 4, 1, 5, 0, 6};
  // Breadth first, so that a run cut short leaves every position of the earlier plies.
  std::vector<std::pair<rules::Position, std::string>> level{{rules::Position(7, 6), ""}};
  while (!level.empty()) {
    std::vector<std::pair<rules::Position, std::string>> nextLevel;
    for (const auto& [p, moves] : level) {
      // Each level adds two moves, so this limit is also what finally empties `level` and ends the
      // loop.
      if (p.movesPlayed() >= plies || p.lastMoveWon() || p.IsFull()) continue;
      // The mirror is looked up before the position's own key goes in; the other way round, a
      // symmetric position such as the empty board would find itself and be skipped.
      if (seen.count(key(p, true)) > 0 || !seen.insert(key(p, false)).second) continue;  // itself or its mirror
      int chosen = -1;
      bool immediate = false;
      for (int column : order) {
        if (!p.CanPlay(column)) continue;
        if (p.IsWinningMove(column)) {
          immediate = true;  // the game's own test finds it: no entry needed
          break;
        }
        rules::Position next = p;
        next.Play(column);
        // After the move the other side is to move, so a negative score means that this column
        // wins. Only the sign matters, hence Weak.
        if (solver.Solve(next, rules::SolveMode::Weak) < 0) {
          chosen = column;
          break;
        }
      }
      if (immediate || chosen < 0) continue;  // won at once, or not a won position: nothing to keep
      out << moves << " " << (chosen + 1) << std::endl;
      rules::Position mine = p;
      mine.Play(chosen);
      for (int reply = 0; reply < 7; ++reply) {
        if (!mine.CanPlay(reply) || mine.IsWinningMove(reply)) continue;
        rules::Position next = mine;
        next.Play(reply);
        // Both columns are stored 1-based: chosen 3 and reply 2 append "43".
        nextLevel.emplace_back(next, moves + static_cast<char>('1' + chosen) + static_cast<char>('1' + reply));
      }
    }
    level = std::move(nextLevel);
  }
  return Status::Ok();
}

int RunSolve(int columns, int rows, const SolveOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
  rules::Solver solver(columns, rows);
  const rules::SolveMode mode = options.weak ? rules::SolveMode::Weak : rules::SolveMode::Strong;
  int status = 0;
  std::string line;
  // The increment also runs on `continue`, so blank and bad lines count and the errors match the
  // input's own line numbers.
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string moves;
    if (!(words >> moves)) continue;
    RulesSession session(columns, rows);
    if (Status s = PlayMoves(session, moves); !s.ok()) {
      err << "fourinarow-rules: line " << number << ": " << s.message() << "\n";
      status = 2;
      continue;
    }
    std::optional<rules::Position> position = rules::Position::FromMoves(columns, rows, moves);
    if (!position) {  // PlayMoves has already refused every move FromMoves refuses
      err << "fourinarow-rules: line " << number << ": not a position\n";
      status = 2;
      continue;
    }
    // The solver is shared by all lines, so its count is cleared to make the stats cover this
    // position alone.
    solver.ResetNodes();
    const auto start = std::chrono::steady_clock::now();
    const int score = solver.Solve(*position, mode, options.depth);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    out << moves << " " << score;
    if (options.stats) out << " " << solver.nodes() << " " << micros;
    out << std::endl;  // one answer at a time, for a caller that waits for it
  }
  return status;
}

}  // namespace fourinarow
