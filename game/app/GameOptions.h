// GameOptions: what the command line asks of the game program.
//
//   fourinarow                                         the game (a window when one is built in)
//   fourinarow --headless --testing-ai-vs-ai --matches 1000 --seed 7
//
//   cli::Parsed<GameOptions> parsed = ParseGameOptions(argc, argv, std::cout, std::cerr);
//   if (!parsed.options) return parsed.exitStatus;
#pragma once

#include <cstdint>
#include <array>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/Parsed.h"

#include "rules/Levels.h"

namespace fourinarow {

struct GameOptions {
  bool headless = false;
  // The computer plays both seats (the match controller's developer switch).
  bool testingAIvsAI = false;
  int matches = 1;                     // headless: matches to play
  // Headless computer-against-computer: the levels of seat 0 and seat 1 (--levels A,B); Classic both.
  std::array<rules::Level, 2> levels{rules::Level::Classic, rules::Level::Classic};
  bool levelsGiven = false;
  std::optional<uint64_t> seed;        // seeds the game's random numbers
  // Headless: seconds of game time per frame. A twentieth of a second keeps two frames in the
  // shortest fall (0.1 s) and plays the same matches as finer frames, in a third of the frames.
  float frameTime = 0.05f;
  bool verbose = false;                // keeps the diagnostic log on
  std::filesystem::path assetDir;      // the assets folder (scenes, art, sounds)
  std::string server;                  // --server URL: the back end's address
  std::string profile;                 // --profile DIR: the profile folder
  std::string screenshot;              // --screenshot PATH (windowed builds)
  double screenshotAfter = 3.0;        // --after SECONDS: game time before the picture is taken
  std::string moves;                   // --moves COLUMNS: columns to play first, e.g. "3,3,4,2"
  // --window WxH (windowed desktop builds): the window's size in screen points; 0 x 0 leaves the
  // default (540 x 960).
  int windowWidth = 0, windowHeight = 0;
  std::string script;                  // --script FILE: scripted player input (windowed builds)
  bool printStatus = false;            // --print-status: report what the screens show on stdout
};

// Parses the arguments (argv[0] is the program). --help goes to `out`, an error naming the faulty
// argument to `err`; then the options are absent and `exitStatus` is the program's. The asset
// folder is --assets DIR, else FOURINAROW_ASSET_DIR, else the one the build was made from.
cli::Parsed<GameOptions> ParseGameOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace fourinarow
