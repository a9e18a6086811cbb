// GameOptions: the command line.
#include "app/GameOptions.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "cli/CommandLine.h"

namespace fourinarow {
namespace {

// Turns the program's arguments into a GameOptions value, or into an exit status when the run
// should end at once. ParseGameOptions registers the options with a cli::CommandLine, handing over
// references to fields of a local GameOptions and lambdas that capture it, so parsing writes
// straight into that local. Values that need more than a range check, the levels and the moves, go
// through lambdas that return an error text, empty for accepted. The assets folder is settled
// after a successful parse, since it can also come from the environment or the build.
constexpr const char* DESCRIPTION =
    "The four-in-a-row game: a 540 x 960 window when one is built in, or the game without a window on a\n"
    "virtual clock (--headless).";

// A raw string: line breaks and leading spaces between the delimiters are part of the help text,
// so reindenting these lines changes what is printed.
constexpr const char* FOOTER = R"(Headless computer-against-computer runs:
  fourinarow --headless --testing-ai-vs-ai --matches 1000 --seed 7
prints "match K: winner 0|1|draw in M moves" per match and a summary line, and exits 0.
The --testing-ai-vs-ai switch normally leaves a finished match over (no restart, no advertisement);
in a headless run the runner starts each next match itself by calling the match controller's
RestartGame with the last winner, as an offline match restarts after its two seconds, so the loser
of a match moves first in the next one (seat 0 after a draw).
  fourinarow --headless --testing-ai-vs-ai --matches 200 --seed 7 --levels hard,perfect
plays seat 0 at one level and seat 1 at another (Classic, Easy, Medium, Hard, Perfect; Classic is
the computer opponent of the other modes); each line then also names the seat that moved first.

Without a window built in, fourinarow with no options plays a short headless demo of three
computer-against-computer matches.)";

// The window sizes --window accepts, in screen points (the smallest is a small phone's short side).
constexpr int MIN_WINDOW = 360;
constexpr int MAX_WINDOW = 8192;

// Returns the error text, or an empty string when the text passes. It looks at single characters,
// so "3,3,4" passes and "3;4" does not; whether a column exists on the board is not decided here.
std::string CheckMoves(const std::string& text) {
  for (char c : text)
    if (!(c >= '0' && c <= '9') && c != ',' && c != ' ')
      return "--moves needs column numbers separated by commas, got '" + text + "'";
  return {};
}

// "WxH" (also "W x H") into the window's size; the error message, or empty.
std::string ReadWindowSize(const std::string& text, GameOptions& options) {
  const std::string fault = "--window needs WIDTHxHEIGHT from " + std::to_string(MIN_WINDOW) + " to " +
                            std::to_string(MAX_WINDOW) + " points each, e.g. 390x844, got '" + text + "'";
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return fault;
  auto trimmed = [](std::string part) {
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    return part;
  };
  std::optional<int> width = cli::ParseNumber<int>(trimmed(text.substr(0, x)));
  std::optional<int> height = cli::ParseNumber<int>(trimmed(text.substr(x + 1)));
  if (!width || !height || *width < MIN_WINDOW || *height < MIN_WINDOW || *width > MAX_WINDOW || *height > MAX_WINDOW)
    return fault;
  options.windowWidth = *width;
  options.windowHeight = *height;
  return {};
}

}  // namespace

cli::Parsed<GameOptions> ParseGameOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  GameOptions options;
  std::string assetDir;
  cli::CommandLine commandLine({.name = "fourinarow", .description = DESCRIPTION, .usage = {}, .footer = FOOTER});
  CLI::App& app = commandLine.app();
  cli::AddFlag(app, "--headless", options.headless, "run without a window on a virtual clock");
  cli::AddFlag(app, "--testing-ai-vs-ai", options.testingAIvsAI,
               "the computer plays both seats, without thinking delays; chips fall in 0.1 s");
  cli::AddNumber(app, "--matches", options.matches, {1, 10000000},
                 "headless: play N complete matches (default 1), one line each and a summary");
  cli::AddValue(app, "--levels", "A,B",
                "headless: the computer's levels in seat 0 and seat 1 (classic, easy, medium,\n"
                "hard, perfect), e.g. --levels hard,perfect",
                [&options](const std::string& text) -> std::string {
                  const size_t comma = text.find(',');
                  std::optional<rules::Level> a, b;
                  if (comma != std::string::npos) {
                    a = rules::ParseLevel(text.substr(0, comma));
                    b = rules::ParseLevel(text.substr(comma + 1));
                  }
                  if (!a || !b) return "--levels needs two levels separated by a comma (classic, easy, medium, hard, perfect), got '" + text + "'";
                  options.levels = {*a, *b};
                  options.levelsGiven = true;
                  return {};
                });
  cli::AddNumber<int64_t>(
      app, "--seed", [&options](int64_t seed) { options.seed = static_cast<uint64_t>(seed); },
      {0, std::numeric_limits<int64_t>::max()}, "seed the game's random numbers (the same seed plays the same matches)",
      "S");
  cli::AddNumber(app, "--frame-time", options.frameTime, {0.001f, 0.1f, "seconds"},
                 "headless: game time per frame (default 0.05)", "SECONDS");
  cli::AddFlag(app, "--verbose", options.verbose, "keep the diagnostic log on (the match controller switches it off)");
  cli::AddText(app, "--assets", assetDir, "DIR", "the assets folder (default: FOURINAROW_ASSET_DIR, else the source tree's)");
  cli::AddText(app, "--server", options.server, "URL",
               "the back end's address (overrides the scene data and FOURINAROW_SERVER)");
  cli::AddText(app, "--profile", options.profile, "DIR", "the profile folder (preferences and device id)");
  cli::AddText(app, "--screenshot", options.screenshot, "PATH",
               "windowed builds: save a PNG of the window after --after seconds of game time\n"
               "(default 3) and quit; the clock is stepped at 60 frames a second");
  cli::AddNumber(app, "--after", options.screenshotAfter, {0.0, 3600.0, "seconds"},
                 "with --screenshot: when to take the picture", "SECONDS");
  cli::AddValue(app, "--moves", "COLUMNS",
                "with --screenshot: start a pass-and-play match and drop chips into these\n"
                "columns (0 = leftmost) in turn, e.g. --moves 3,3,4,4,5",
                [&options](const std::string& text) {
                  std::string fault = text.empty() ? "--moves needs a value" : CheckMoves(text);
                  if (fault.empty()) options.moves = text;
                  return fault;
                });
  cli::AddValue(app, "--window", "WxH",
                "windowed desktop builds: the window's size in screen points (default 540x960),\n"
                "e.g. --window 390x844 for a phone, --window 960x540 for landscape",
                [&options](const std::string& text) { return ReadWindowSize(text, options); });
  cli::AddText(app, "--script", options.script, "FILE",
               "windowed builds: play the player input written in FILE (taps, drags, keys,\n"
               "typed text, waits, screenshots; see game/app/InputScript.h) and quit at its\n"
               "end; the clock is stepped at 60 frames a second");
  cli::AddFlag(app, "--print-status", options.printStatus,
               "print what the screens show (screen, window, dialog, status line...) on\n"
               "standard output whenever it changes");

  if (std::optional<int> exit = commandLine.Parse(argc, argv, out, err)) return cli::Parsed<GameOptions>::Exit(*exit);
  if (!assetDir.empty()) {
    options.assetDir = assetDir;
  } else {
    const char* env = std::getenv("FOURINAROW_ASSET_DIR");
    options.assetDir = env && *env ? std::filesystem::path(env) : std::filesystem::path(FOURINAROW_DEFAULT_ASSET_DIR);
  }
  return cli::Parsed<GameOptions>::Run(std::move(options));
}

}  // namespace fourinarow
