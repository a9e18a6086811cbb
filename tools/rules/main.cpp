// fourinarow-rules: the board's rules from the command line, played on the rules core (game/rules).
//
//   fourinarow-rules play 4455            the board after the moves, then "winner: 0|1", "draw" or "ongoing"
//   fourinarow-rules perft 6              "PLY COUNT" per ply: distinct positions after exactly PLY drops
//   fourinarow-rules ai 4455 --seed 3     the column the computer opponent would choose for the side to move
//   fourinarow-rules solve [--weak] [--stats] < positions   each line's moves and their exact score
//   ... --cols C --rows R                 another board size (default 7 x 6)
//
// Exit status: 0, or 2 for an invalid move or a bad command line (the message says which).
#include <charconv>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RulesCommands.h"
#include "cli/CommandLine.h"
#include "platform/Log.h"

namespace {

using namespace fourinarow;

constexpr int EXIT_INVALID = 2;

constexpr const char* DESCRIPTION = R"(The board's rules from the command line, through the game's own classes.

MOVES are 1-based column digits, first seat first ("4455"; "" for an empty board). The board is
7 columns by 6 rows unless --cols (1-9) and --rows (1-20) say otherwise.
  play   prints the board (top row first; X the first seat, O the second) and then one last line:
         "winner: 0", "winner: 1", "draw" or "ongoing".
  perft  prints "PLY COUNT" for each ply from 0 to N: the distinct positions after exactly PLY
         drops, not continuing past four in a row or a full board.
  ai     prints the column the computer opponent drops into for the side to move, its random
         numbers seeded with S.
  solve  reads positions from standard input, one a line (the first word: MOVES; blank lines are
         skipped, the rest of a line is ignored) and prints "MOVES SCORE" for each: 0 a draw, more
         than 0 when the side to move wins, the sooner the higher ((cells + 1) / 2 + 1 - k for a win
         with the winner's own k-th chip: 18 for its 4th on 7 x 6), less than 0 when it loses.
         --weak prints the sign only (1, 0, -1); --stats adds the nodes searched and the time in
         microseconds ("MOVES SCORE NODES MICROSECONDS"). Exact on boards where columns * (rows + 1)
         is at most 64; on larger ones a search of --depth plies (default 10) that counts what lies
         beyond it as a draw.)";

constexpr const char* FOOTER = R"(An invalid move (a full column, a digit outside the board, a move after the end) prints an error
naming the move and exits with status 2; so does a bad command line. solve names the line of a bad
position, answers the other lines and then exits with status 2.)";

int Fail(const std::string& message) {
  std::cerr << "fourinarow-rules: " << message << "\n";
  return EXIT_INVALID;
}

std::optional<long long> ParseWhole(std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  Log::SetLevel(LogLevel::Off);
  std::vector<std::string> positional;
  int columns = 7, rows = 6;
  std::optional<unsigned long long> seed;
  SolveOptions solve;
  cli::CommandLine commandLine({
      .name = "fourinarow-rules",
      .description = DESCRIPTION,
      .usage = {"fourinarow-rules play MOVES [--cols C --rows R]", "fourinarow-rules perft N [--cols C --rows R]",
                "fourinarow-rules ai MOVES --seed S [--cols C --rows R]",
                "fourinarow-rules solve [--weak] [--stats] [--depth N] [--cols C --rows R] < POSITIONS"},
      .footer = FOOTER,
  });
  CLI::App& app = commandLine.app();
  // The command and its argument, as the usage lines show them.
  app.add_option("words", positional)->group("");
  cli::AddNumber(app, "--cols", columns, {1, 9}, "columns of the board (default 7)", "C");
  cli::AddNumber(app, "--rows", rows, {1, 20}, "rows of the board (default 6)", "R");
  cli::AddNumber<long long>(
      app, "--seed", [&seed](long long value) { seed = static_cast<unsigned long long>(value); },
      {0, std::numeric_limits<long long>::max()}, "ai: seeds the computer opponent's random numbers", "S");
  cli::AddFlag(app, "--weak", solve.weak, "solve: only whether the side to move wins, draws or loses");
  cli::AddFlag(app, "--stats", solve.stats, "solve: add the nodes searched and the time per position");
  cli::AddNumber(app, "--depth", solve.depth, {1, 100}, "solve: plies to search (default: to the end of the game)", "N");
  if (std::optional<int> exit = commandLine.Parse(argc, argv, std::cout, std::cerr)) return *exit;
  if (positional.empty()) return Fail("no command (see --help)");
  const std::string& command = positional[0];
  if (command == "book") {
    // Hidden: the opening book of assets/solver/opening-book.txt ("book 10": about ten minutes of one core).
    if (positional.size() != 2) return Fail("book needs a ply count");
    std::optional<long long> plies = ParseWhole(positional[1]);
    if (!plies || *plies < 0 || *plies > 20) return Fail("book needs a ply count from 0 to 20");
    if (Status s = RunBook(static_cast<int>(*plies), std::cout); !s.ok()) return Fail(s.message());
    return 0;
  }
  if (command == "solve") {
    if (positional.size() != 1) return Fail("solve reads its positions from standard input (see --help)");
    return RunSolve(columns, rows, solve, std::cin, std::cout, std::cerr);
  }
  if (positional.size() != 2) return Fail(command + " needs exactly one argument (see --help)");
  const std::string& argument = positional[1];

  if (command == "perft") {
    std::optional<long long> depth = ParseWhole(argument);
    if (!depth || *depth < 0 || *depth > columns * rows)
      return Fail("perft needs a ply count from 0 to " + std::to_string(columns * rows));
    if (Status s = RunPerft(columns, rows, static_cast<int>(*depth), std::cout); !s.ok()) return Fail(s.message());
    return 0;
  }
  if (command == "play") {
    if (Status s = RunPlay(columns, rows, argument, std::cout); !s.ok()) return Fail(s.message());
    return 0;
  }
  if (command == "ai") {
    if (!seed) return Fail("ai needs --seed S");
    if (Status s = RunComputerChoice(columns, rows, argument, *seed, std::cout); !s.ok()) return Fail(s.message());
    return 0;
  }
  return Fail("unknown command '" + command + "' (see --help)");
}
