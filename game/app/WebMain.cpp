// The game in a browser page (the web build's entry point): the address's query parameters are the
// desktop's options (?server=URL&profile=NAME&print-status=1&script=TEXT&seed=N&verbose=1), the
// profile lives in the browser's IndexedDB, and the browser gives the frames
// (emscripten_set_main_loop): nothing here waits or blocks.
//
//   http://127.0.0.1:7350/                       the game against the server that serves it
//   http://127.0.0.1:7350/?profile=bobby         a second player in another tab
#include <SDL.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/GameOptions.h"
#include "app/InputScript.h"
#include "app/RunGuards.h"
#include "app/ScriptedSession.h"
#include "app/WebPage.h"
#include "app/WindowedSession.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Device.h"
#include "platform/Haptics.h"
#include "platform/Log.h"
#include "platform/widgets/EventSystem.h"

namespace fourinarow {
namespace {

// Where IndexedDB's files appear; each profile is a folder in it.
constexpr const char* PERSIST_DIR = "/persist";
// The assets packed into the page's data file.
constexpr const char* ASSET_DIR = "/assets";
// How often the preferences are written and handed to IndexedDB while the page runs (they are also
// written when the page is hidden or closed).
constexpr double SYNC_SECONDS = 2.0;

// A profile name from the address: letters, digits, '-' and '_' only (it names a folder).
bool IsProfileName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

// The query parameters as the desktop's command line. Errors name the parameter.
cli::Parsed<GameOptions> OptionsFromPage() {
  std::map<std::string, std::string> query = web::QueryParameters();
  std::vector<std::string> args = {"fourinarow", "--assets", ASSET_DIR};
  const std::string profile = query.count("profile") ? query["profile"] : "default";
  if (!IsProfileName(profile)) {
    std::cerr << "fourinarow: profile must be 1 to 32 letters, digits, '-' or '_', got '" << profile << "'\n";
    return cli::Parsed<GameOptions>::Exit(2);
  }
  args.insert(args.end(), {"--profile", std::string(PERSIST_DIR) + "/" + profile});
  args.insert(args.end(), {"--server", query.count("server") ? query["server"] : web::PageOrigin()});
  auto flag = [&](const char* name) {
    auto it = query.find(name);
    if (it != query.end() && it->second != "0" && it->second != "false") args.push_back(std::string("--") + name);
  };
  flag("print-status");
  flag("verbose");
  if (query.count("seed")) args.insert(args.end(), {"--seed", query["seed"]});
  if (query.count("script")) {
    // The script's text goes to a file of the page's memory, which the desktop's loader reads.
    const std::string file = "/tmp/script.txt";
    std::ofstream(file) << query["script"] << "\n";
    args.insert(args.end(), {"--script", file});
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  cli::Parsed<GameOptions> parsed = ParseGameOptions(static_cast<int>(argv.size()), argv.data(), out, err);
  if (!err.str().empty()) std::cerr << err.str();
  return parsed;
}

// Everything the running page keeps; made once the profile's files are read, never destroyed (the
// page's life is the program's).
struct WebGame {
  GameOptions options;
  std::unique_ptr<GameStateGuard> gameState;
  std::unique_ptr<WindowedSession> session;
  std::unique_ptr<ScriptedSession> scripted;
  web::BrowserHaptics haptics;
  Uint64 last = 0;
  double sinceSync = 0;
  bool ended = false;
  bool firstDrawn = false;
  bool keyboardShown = false;
  bool screenKeptOn = false;

  void Frame();
  void Persist() {
    if (session) session->SavePreferences();
    web::SyncPersistentStorage();
    sinceSync = 0;
  }
};

WebGame* gGame = nullptr;


void WebGame::Frame() {
  Engine& engine = session->engine();
  SdlDriver& driver = session->driver();
  if (engine.quitRequested()) {
    if (!ended) {
      // A page cannot close itself: the game stops and says so.
      ended = true;
      Persist();
      EM_ASM({ if (Module.onGameEnded) Module.onGameEnded(); });
      emscripten_cancel_main_loop();
    }
    return;
  }
  const Uint64 began = SDL_GetPerformanceCounter();
  if (scripted) scripted->BeforeFrame(engine);
  driver.PollEvents(engine);
  const Uint64 now = SDL_GetPerformanceCounter();
  const double real = std::min(0.1, static_cast<double>(now - last) / static_cast<double>(SDL_GetPerformanceFrequency()));
  last = now;
  const float dt = scripted ? scripted->FrameTime(static_cast<float>(real)) : static_cast<float>(real);
  engine.Step(dt);
  if (scripted) scripted->AfterFrame();
  if (session->renderer().RenderIfChanged()) {
    driver.Present(session->renderer().drawnAreas());
    if (scripted) scripted->FrameDrawn();
    if (!firstDrawn) {
      firstDrawn = true;
      EM_ASM({ performance.mark('first-frame'); });
    }
  }
  if (Device::keepScreenOn() != screenKeptOn) {
    screenKeptOn = Device::keepScreenOn();
    web::SetKeepScreenAwake(screenKeptOn);
  }
  const bool editing = EventSystem::current && EventSystem::current->focusedField();
  if (editing != keyboardShown) {
    keyboardShown = editing;
    web::SetKeyboardShown(editing);
  }
  // For measurements: the milliseconds of each frame's own work, when the page collects them.
  const double workMs = static_cast<double>(SDL_GetPerformanceCounter() - began) * 1000.0 /
                        static_cast<double>(SDL_GetPerformanceFrequency());
  EM_ASM({ if (Module.frameTimes) Module.frameTimes.push($0); }, workMs);
  sinceSync += real;
  if (sinceSync >= SYNC_SECONDS) Persist();
  if (scripted && scripted->ExitStatus() != 0 && !ended) {
    ended = true;
    std::cout << "script: failed" << std::endl;
  }
}

void StartGame() {
  cli::Parsed<GameOptions> parsed = OptionsFromPage();
  if (!parsed.options) {
    EM_ASM({ if (Module.onGameEnded) Module.onGameEnded(); });
    return;
  }
  auto* game = new WebGame();
  gGame = game;
  game->options = *parsed.options;
  game->gameState = std::make_unique<GameStateGuard>(game->options.seed);
  Haptics::SetCurrent(&game->haptics);
  const WindowedMode mode = game->options.script.empty() ? WindowedMode::Game : WindowedMode::Scripted;
  Result<std::unique_ptr<WindowedSession>> session = WindowedSession::Open(game->options, mode);
  if (!session.ok()) {
    std::cerr << "fourinarow: " << session.status().message() << "\n";
    return;
  }
  game->session = std::move(*session);
  Result<std::unique_ptr<ScriptedSession>> scripted =
      ScriptedSession::Create(game->options, game->session->driver(), game->session->renderer(), std::cout);
  if (!scripted.ok()) {
    std::cerr << "fourinarow: " << scripted.status().message() << "\n";
    return;
  }
  game->scripted = std::move(*scripted);

  WindowedSession* s = game->session.get();
  web::OnViewportResize([s](int width, int height) {
    SDL_SetWindowSize(s->driver().window(), std::max(width, 1), std::max(height, 1));
  });
  web::OnPageVisibility([game](bool hidden) {
    if (hidden) game->Persist();
  }, [game] { game->Persist(); });
  web::InstallBackButton();

  game->session->RegisterGameScene();
  game->session->RegisterBootScene();
  game->session->engine().LoadScene(0);
  game->last = SDL_GetPerformanceCounter();
  EM_ASM({ if (Module.onGameStarted) Module.onGameStarted(); });
  // The browser's frames (requestAnimationFrame); main has returned long before.
  emscripten_set_main_loop([] { gGame->Frame(); }, 0, 0);
}

}  // namespace
}  // namespace fourinarow

extern "C" EMSCRIPTEN_KEEPALIVE char* WebLocate(const char* what) {
  using namespace fourinarow;
  std::string answer;
  if (gGame && gGame->session) {
    InputScript::Window window = ScriptedSession::WindowOf(gGame->session->driver(), gGame->session->renderer());
    if (std::optional<Vec2> at = LocateTapTarget(gGame->session->engine(), what ? what : "", window))
      answer = std::to_string(at->x) + " " + std::to_string(at->y);
  }
  char* out = static_cast<char*>(std::malloc(answer.size() + 1));
  std::memcpy(out, answer.c_str(), answer.size() + 1);
  return out;
}

extern "C" EMSCRIPTEN_KEEPALIVE char* WebBoard() {
  using namespace fourinarow;
  std::string answer;
  GameManager* gm = GameManager::instance;
  if (FourInARow* board = gm ? gm->fourInARow.get() : nullptr) {
    const rules::Board cells = board->RulesBoard();
    for (int column = 0; column < cells.columns(); ++column) {
      if (column) answer += ',';
      for (int row = 0; row < cells.rows(); ++row) {
        const ChipColor color = cells.At(cells.CellIndex(column, row));
        if (color == ChipColor::None) break;
        answer += color == ChipColor::Chip1 ? '1' : '2';
      }
    }
  }
  char* out = static_cast<char*>(std::malloc(answer.size() + 1));
  std::memcpy(out, answer.c_str(), answer.size() + 1);
  return out;
}

// Hints the board has shown so far (the solver's worker answered them), for the browser tests.
extern "C" EMSCRIPTEN_KEEPALIVE int WebHintsShown() {
  using namespace fourinarow;
  GameManager* gm = GameManager::instance;
  FourInARow* board = gm ? gm->fourInARow.get() : nullptr;
  return board ? board->hintsShown : 0;
}

int main() {
  // NOTE: the profile's files are read from IndexedDB asynchronously; the game starts once they are
  // there, and main returns at once (the page keeps the program alive).
  fourinarow::web::MountPersistentStorage(fourinarow::PERSIST_DIR, [] { fourinarow::StartGame(); });
  return 0;
}
