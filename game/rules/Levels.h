// The computer opponent's levels, from the heuristic "Classic" (rules/ComputerOpponent.h) to
// "Perfect", and the solver's choice of a column for the levels above Classic.
//
//   rules::Level level = rules::ParseLevel("hard").value();
//   rules::LevelChoice c = rules::ChooseLevelColumn(solver, position, level, random, &book);
//
// Easy, Medium and Hard search a few moves ahead (the solver's depth-limited search) and now and
// then take the second-best move; Perfect takes a move of the best outcome the solver can prove (an
// opening book of its own making for the first moves, where a proof would take minutes). The random
// numbers come from the caller's source in a fixed order (one Value per choice), so a seeded source
// plays the same moves.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "rules/ComputerOpponent.h"
#include "rules/Solver.h"

namespace fourinarow::rules {

// The values are saved in the preferences: do not renumber.
enum class Level { Classic = 0, Easy = 1, Medium = 2, Hard = 3, Perfect = 4 };
constexpr int LEVEL_COUNT = 5;

// "Classic", "Easy", "Medium", "Hard", "Perfect".
const char* LevelName(Level level);
// A level by its name, any case ("perfect"), or by its number ("4").
std::optional<Level> ParseLevel(std::string_view text);
// A saved number, or Classic when it is not a level.
Level LevelFromNumber(int number);

// How a level above Classic plays.
struct LevelPlan {
  int depth = Solver::UNLIMITED;  // plies searched; UNLIMITED: the exact outcome
  float secondBestChance = 0.0f;  // the chance of taking the second-best move instead of the best
};
LevelPlan PlanOf(Level level);

// Opening moves: for a position (its moves, 1-based digits) the column (0-based) to play. Made with
// the solver (`fourinarow-rules book`); mirrored positions are looked up mirrored.
class OpeningBook {
 public:
  // Reads "MOVES COLUMN" lines (COLUMN 1-based); false with nothing kept when a line is malformed.
  bool Parse(std::string_view text);
  std::optional<int> Find(const Position& position) const;
  std::size_t size() const { return _moves.size(); }
  // The text the book was read from (empty before a Parse succeeded), for handing it on whole.
  const std::string& text() const { return _text; }

 private:
  std::map<std::string, int> _moves;
  std::string _text;
};

struct LevelChoice {
  int column = -1;  // 0-based; -1 when no move is left or the search was cancelled
  int score = 0;    // the chosen move's score as the search saw it
  bool fromBook = false;
  bool secondBest = false;
};

// The column `level` plays in `position`; none for Classic (that is ChooseComputerMove's). Ties go to
// the centre-most column. Perfect draws no random number; the others one Value each call.
LevelChoice ChooseLevelColumn(Solver& solver, const Position& position, Level level, RandomSource& random,
                              const OpeningBook* book = nullptr);

// The best column for the side to move, as a hint: Perfect's choice without any random draw.
LevelChoice BestColumn(Solver& solver, const Position& position, const OpeningBook* book = nullptr);

}  // namespace fourinarow::rules
