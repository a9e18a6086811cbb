// The windowed game: the SDL window, the widget renderer and the audio around the same play scene
// the headless run uses, in one of three modes: the game on the real clock, the screenshot mode
// (ScreenshotMode.cpp) and the scripted mode (ScriptedSession.cpp). The session they share is a
// WindowedSession.
//
//   fourinarow                                             the game in a 540 x 960 window
//   fourinarow --screenshot board.png --after 6 --moves 3,3,4,4,2
//   fourinarow --script play.txt --print-status
#include <SDL.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "app/GameOptions.h"
#include "app/HeadlessMain.h"
#include "app/RunGuards.h"
#include "app/ScreenshotMode.h"
#include "app/ScriptedSession.h"
#include "app/WindowedSession.h"

namespace fourinarow {
namespace {

// The game on the real clock until the app quits; `report` (from --print-status) prints what the
// screens show after each frame.
void RunRealTime(WindowedSession& session, ScriptedSession* report) {
  Engine& engine = session.engine();
  SdlDriver& driver = session.driver();
  const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  Uint64 last = SDL_GetPerformanceCounter();
  while (!engine.quitRequested()) {
    driver.PollEvents(engine);
    if (engine.quitRequested()) break;
    Uint64 now = SDL_GetPerformanceCounter();
    // A long stall (a dragged window, a debugger) counts as one tenth of a second.
    float dt = static_cast<float>(std::min(0.1, (now - last) / frequency));
    last = now;
    engine.Step(dt);
    if (report) report->AfterFrame();
    if (session.PresentAndPace(now) && report) report->FrameDrawn();
  }
}

// The app as it starts for a player (the boot scene, then the play scene), on the real clock or
// played by a script. Returns the exit status: 1 when a scene cannot be built, 3 when the script
// failed, else 0.
int RunGame(WindowedSession& session, ScriptedSession* scripted) {
  session.RegisterGameScene();
  session.RegisterBootScene();
  session.engine().LoadScene(0);
  if (session.failure() == 0) {
    if (scripted && scripted->scripted()) RunScripted(session, *scripted);
    else RunRealTime(session, scripted);
  }
  if (session.failure() != 0) return session.failure();
  return scripted ? scripted->ExitStatus() : 0;
}

}  // namespace

int RunWindowed(const GameOptions& options) {
  const WindowedMode mode = WindowedModeOf(options);
  GameStateGuard gameState(options.seed);
  Result<std::unique_ptr<WindowedSession>> session = WindowedSession::Open(options, mode);
  if (!session.ok()) {
    std::cerr << "fourinarow: " << session.status().message() << "\n";
    return 1;
  }
  int status = 0;
  {
    // NOTE: it refers to the session's window and renderer, so it goes before the session.
    Result<std::unique_ptr<ScriptedSession>> scripted =
        ScriptedSession::Create(options, (*session)->driver(), (*session)->renderer(), std::cout);
    if (!scripted.ok()) {
      std::cerr << "fourinarow: " << scripted.status().message() << "\n";
      status = 2;
    } else if (mode == WindowedMode::Screenshot) {
      status = RunScreenshot(**session, options);
    } else {
      status = RunGame(**session, scripted->get());
    }
  }
  (*session)->SavePreferences();
  return status;
}

}  // namespace fourinarow
