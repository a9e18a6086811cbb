// GameOptions: the command line.
#include "app/GameOptions.h"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace fourinarow {
namespace {

bool ParseNumber(std::string_view text, long long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

Status Bad(const std::string& message) { return Status(StatusCode::InvalidArgument, message); }

}  // namespace

std::string GameUsage() {
  return R"(Usage: fourinarow [options]

  --help                 this text
  --headless             run without a window on a virtual clock
  --testing-ai-vs-ai     the computer plays both seats, without thinking delays; chips fall in 0.1 s
  --matches N            headless: play N complete matches (default 1), one line each and a summary
  --seed S               seed the game's random numbers (the same seed plays the same matches)
  --frame-time SECONDS   headless: game time per frame (default 0.05)
  --verbose              keep the diagnostic log on (the match controller switches it off)
  --assets DIR           the assets folder (default: FOURINAROW_ASSET_DIR, else the source tree's)
  --server URL           the back end's address (overrides the scene data and FOURINAROW_SERVER)
  --profile DIR          the profile folder (preferences and device id)
  --screenshot PATH      windowed builds: save a PNG of the window after --after seconds of game time
                         (default 3) and quit; the clock is stepped at 60 frames a second
  --after SECONDS        with --screenshot: when to take the picture
  --moves COLUMNS        with --screenshot: start a pass-and-play match and drop chips into these
                         columns (0 = leftmost) in turn, e.g. --moves 3,3,4,4,5
  --script FILE          windowed builds: play the player input written in FILE (taps, drags, keys,
                         typed text, waits, screenshots; see game/app/InputScript.h) and quit at its
                         end; the clock is stepped at 60 frames a second
  --print-status         print what the screens show (screen, window, dialog, status line...) on
                         standard output whenever it changes

Headless computer-against-computer runs:
  fourinarow --headless --testing-ai-vs-ai --matches 1000 --seed 7
prints "match K: winner 0|1|draw in M moves" per match and a summary line, and exits 0.
The --testing-ai-vs-ai switch normally leaves a finished match over (no restart, no advertisement);
in a headless run the runner starts each next match itself by calling the match controller's
RestartGame with the last winner, as an offline match restarts after its two seconds, so the loser
of a match moves first in the next one (seat 0 after a draw).

Without a window built in, fourinarow with no options plays a short headless demo of three
computer-against-computer matches.
)";
}

Result<GameOptions> ParseGameOptions(int argc, const char* const* argv) {
  GameOptions options;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto value = [&](size_t& i, std::string_view name) -> Result<std::string> {
    if (i + 1 >= args.size() || args[i + 1].empty()) return Bad(std::string(name) + " needs a value");
    return std::string(args[++i]);
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string inlineValue;
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      // --name=value is the same as --name value.
      size_t eq = arg.find('=');
      inlineValue = std::string(arg.substr(eq + 1));
      arg = arg.substr(0, eq);
      if (inlineValue.empty()) return Bad(std::string(arg) + " needs a value");
    }
    auto take = [&](std::string_view name) -> Result<std::string> {
      if (!inlineValue.empty()) return inlineValue;
      return value(i, name);
    };
    auto flag = [&]() -> Status {
      return inlineValue.empty() ? Status::Ok() : Bad(std::string(arg) + " takes no value");
    };
    if (arg == "--help" || arg == "-h") {
      if (Status s = flag(); !s.ok()) return s;
      options.help = true;
    } else if (arg == "--headless") {
      if (Status s = flag(); !s.ok()) return s;
      options.headless = true;
    } else if (arg == "--testing-ai-vs-ai") {
      if (Status s = flag(); !s.ok()) return s;
      options.testingAIvsAI = true;
    } else if (arg == "--verbose") {
      if (Status s = flag(); !s.ok()) return s;
      options.verbose = true;
    } else if (arg == "--matches") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      long long n = 0;
      if (!ParseNumber(*v, n) || n < 1 || n > 10000000) return Bad("--matches needs a whole number from 1, got '" + *v + "'");
      options.matches = static_cast<int>(n);
    } else if (arg == "--seed") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      long long n = 0;
      if (!ParseNumber(*v, n) || n < 0) return Bad("--seed needs a whole number from 0, got '" + *v + "'");
      options.seed = static_cast<uint64_t>(n);
    } else if (arg == "--frame-time") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      char* end = nullptr;
      double seconds = std::strtod(v->c_str(), &end);
      if (end == v->c_str() || *end != '\0' || !(seconds > 0.0009 && seconds <= 0.1))
        return Bad("--frame-time needs seconds between 0.001 and 0.1, got '" + *v + "'");
      options.frameTime = static_cast<float>(seconds);
    } else if (arg == "--assets") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      options.assetDir = *v;
    } else if (arg == "--server") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      options.server = *v;
    } else if (arg == "--profile") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      options.profile = *v;
    } else if (arg == "--screenshot") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      options.screenshot = *v;
    } else if (arg == "--after") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      char* end = nullptr;
      double seconds = std::strtod(v->c_str(), &end);
      if (end == v->c_str() || *end != '\0' || !(seconds >= 0 && seconds <= 3600))
        return Bad("--after needs seconds between 0 and 3600, got '" + *v + "'");
      options.screenshotAfter = seconds;
    } else if (arg == "--script") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      options.script = *v;
    } else if (arg == "--print-status") {
      if (Status s = flag(); !s.ok()) return s;
      options.printStatus = true;
    } else if (arg == "--moves") {
      Result<std::string> v = take(arg);
      if (!v.ok()) return v.status();
      for (char c : *v)
        if (!(c >= '0' && c <= '9') && c != ',' && c != ' ')
          return Bad("--moves needs column numbers separated by commas, got '" + *v + "'");
      options.moves = *v;
    } else {
      return Bad("unknown option '" + std::string(args[i]) + "' (see --help)");
    }
  }
  if (options.assetDir.empty()) {
    const char* env = std::getenv("FOURINAROW_ASSET_DIR");
    options.assetDir = env && *env ? std::filesystem::path(env) : std::filesystem::path(FOURINAROW_DEFAULT_ASSET_DIR);
  }
  return options;
}

}  // namespace fourinarow
