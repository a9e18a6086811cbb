// fourinarow-rules: the board's rules from the command line, played on the rules core (game/rules).
//
//   fourinarow-rules play 4455            the board after the moves, then "winner: 0|1", "draw" or "ongoing"
//   fourinarow-rules perft 6              "PLY COUNT" per ply: distinct positions after exactly PLY drops
//   fourinarow-rules ai 4455 --seed 3     the column the computer opponent would choose for the side to move
//   ... --cols C --rows R                 another board size (default 7 x 6)
//
// Exit status: 0, or 2 for an invalid move or a bad command line (the message says which).
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RulesCommands.h"
#include "platform/Log.h"

namespace {

using namespace fourinarow;

constexpr int EXIT_INVALID = 2;

const char* USAGE = R"(Usage:
  fourinarow-rules play MOVES [--cols C --rows R]
  fourinarow-rules perft N [--cols C --rows R]
  fourinarow-rules ai MOVES --seed S [--cols C --rows R]

MOVES are 1-based column digits, first seat first ("4455"; "" for an empty board). The board is
7 columns by 6 rows unless --cols (1-9) and --rows (1-20) say otherwise.
  play   prints the board (top row first; X the first seat, O the second) and then one last line:
         "winner: 0", "winner: 1", "draw" or "ongoing".
  perft  prints "PLY COUNT" for each ply from 0 to N: the distinct positions after exactly PLY
         drops, not continuing past four in a row or a full board.
  ai     prints the column the computer opponent drops into for the side to move, its random
         numbers seeded with S.
An invalid move (a full column, a digit outside the board, a move after the end) prints an error
naming the move and exits with status 2; so does a bad command line.
)";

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
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << USAGE;
      return 0;
    }
    if (arg == "--cols" || arg == "--rows" || arg == "--seed") {
      if (i + 1 >= argc) return Fail(std::string(arg) + " needs a value");
      std::optional<long long> value = ParseWhole(argv[++i]);
      if (arg == "--cols") {
        if (!value || *value < 1 || *value > 9) return Fail("--cols needs a whole number from 1 to 9");
        columns = static_cast<int>(*value);
      } else if (arg == "--rows") {
        if (!value || *value < 1 || *value > 20) return Fail("--rows needs a whole number from 1 to 20");
        rows = static_cast<int>(*value);
      } else {
        if (!value || *value < 0) return Fail("--seed needs a whole number from 0");
        seed = static_cast<unsigned long long>(*value);
      }
      continue;
    }
    if (arg.starts_with("--")) return Fail("unknown option '" + std::string(arg) + "' (see --help)");
    positional.emplace_back(arg);
  }
  if (positional.empty()) return Fail("no command (see --help)");
  const std::string& command = positional[0];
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
