// The game program's entry point: the command line, then the windowed game or the headless run.
//
//   fourinarow --help
#include <iostream>

#include "app/GameOptions.h"
#include "app/HeadlessMain.h"

int main(int argc, char** argv) {
  using namespace fourinarow;
  cli::Parsed<GameOptions> parsed = ParseGameOptions(argc, argv, std::cout, std::cerr);
  if (!parsed.options) return parsed.exitStatus;
  const GameOptions& options = *parsed.options;
  if (options.headless) return RunHeadless(options, std::cout, std::cerr);
#ifdef FOURINAROW_HAS_WINDOW
  return RunWindowed(options);
#else
  // No window back end in this build: a short demo of the computer playing itself.
  GameOptions demo = options;
  demo.headless = true;
  demo.testingAIvsAI = true;
  demo.matches = 3;
  return RunHeadless(demo, std::cout, std::cerr);
#endif
}
