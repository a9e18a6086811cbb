// The game program's entry point: the command line, then the windowed game or the headless run.
//
//   fourinarow --help
#include <iostream>

#include "app/GameOptions.h"
#include "app/HeadlessMain.h"

int main(int argc, char** argv) {
  using namespace fourinarow;
  Result<GameOptions> options = ParseGameOptions(argc, argv);
  if (!options.ok()) {
    std::cerr << "fourinarow: " << options.status().message() << "\n";
    return 2;
  }
  if (options->help) {
    std::cout << GameUsage();
    return 0;
  }
  if (options->headless) return RunHeadless(*options, std::cout, std::cerr);
#ifdef FOURINAROW_HAS_WINDOW
  return RunWindowed(*options);
#else
  // No window back end in this build: a short demo of the computer playing itself.
  GameOptions demo = *options;
  demo.headless = true;
  demo.testingAIvsAI = true;
  demo.matches = 3;
  return RunHeadless(demo, std::cout, std::cerr);
#endif
}
