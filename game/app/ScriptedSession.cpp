// ScriptedSession: scripted input and the status report of the windowed game.
#include "app/ScriptedSession.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/WindowedSession.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/sdl/Screenshot.h"
#include "platform/sdl/SdlDriver.h"
#include "platform/sdl/SdlRenderer.h"
#include "platform/widgets/CanvasScaler.h"

namespace fourinarow {
namespace {
#ifndef __EMSCRIPTEN__
// Real time left to the back end's worker thread per scripted frame: the game then runs some eight
// times faster than the clock on the wall, and answers from the server still arrive within a few
// frames of game time.
constexpr auto SCRIPT_FRAME_PAUSE = std::chrono::milliseconds(2);
#endif
}  // namespace

Result<std::unique_ptr<ScriptedSession>> ScriptedSession::Create(const GameOptions& options, SdlDriver& driver,
                                                                 SdlRenderer& renderer, std::ostream& out) {
  if (options.script.empty() && !options.printStatus) return std::unique_ptr<ScriptedSession>();
  std::unique_ptr<ScriptedSession> session(new ScriptedSession(driver, renderer, out));
  session->_printStatus = options.printStatus;
  if (!options.script.empty()) {
    Result<InputScript> script = InputScript::Load(options.script);
    if (!script.ok()) return script.status();
    session->_script = std::move(*script);
  }
  session->_window = WindowOf(driver, renderer);
  return session;
}

InputScript::Window ScriptedSession::WindowOf(SdlDriver& driver, SdlRenderer& renderer) {
  InputScript::Window window;
  SdlDriver* d = &driver;
  SdlRenderer* r = &renderer;
  window.canvasToWindow = [d](Vec2 canvas) {
    Vec2 screen = CanvasScaler::CanvasToScreen(canvas);
    float ratio = d->pixelRatio() > 0 ? d->pixelRatio() : 1.0f;
    return Vec2(screen.x / ratio, (static_cast<float>(Device::screenHeight()) - screen.y) / ratio);
  };
  window.windowSize = [d] {
    int w = 0, h = 0;
    SDL_GetWindowSize(d->window(), &w, &h);
    return Vec2(static_cast<float>(w), static_cast<float>(h));
  };
  window.resize = [d](int width, int height) { SDL_SetWindowSize(d->window(), width, height); };
  window.screenshot = [d, r](const std::filesystem::path& file) {
    r->Render();
    return SaveScreenshot(d->renderer(), file);
  };
  return window;
}

void ScriptedSession::BeforeFrame(Engine& engine) {
  if (!_script) return;
  bool running = _script->Frame(engine, _window);
  if (!running && _script->failed() && !_reported) {
    _reported = true;
    std::cerr << "script: " << _script->failure() << std::endl;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
#ifndef __EMSCRIPTEN__
  // NOTE: the page's frames come from the browser, and a sleep there would stop the page.
  std::this_thread::sleep_for(SCRIPT_FRAME_PAUSE);
#endif
}

void ScriptedSession::AfterFrame() {
  if (_printStatus) _printer.Frame();
}

int ScriptedSession::ExitStatus() const { return _script && _script->failed() ? 3 : 0; }

void RunScripted(WindowedSession& session, ScriptedSession& scripted) {
  Engine& engine = session.engine();
  SdlDriver& driver = session.driver();
  uint64_t frames = 0;
  auto last = std::chrono::steady_clock::now();
  while (!engine.quitRequested()) {
#ifndef __EMSCRIPTEN__
    const Uint64 frameStart = SDL_GetPerformanceCounter();
#endif
    scripted.BeforeFrame(engine);
    driver.PollEvents(engine);
    if (engine.quitRequested()) break;
    auto now = std::chrono::steady_clock::now();
    // On the wall clock a long stall counts as one tenth of a second, as in the plain window.
    float real = std::min(0.1f, std::chrono::duration<float>(now - last).count());
    last = now;
    engine.Step(scripted.FrameTime(real));
    scripted.AfterFrame();
#ifndef __EMSCRIPTEN__
    // On the wall clock the frames are the plain window's: drawn when they change, one per display
    // frame, so that what the player's window costs can be measured by a script.
    if (scripted.realClock()) {
      if (session.PresentAndPace(frameStart)) scripted.FrameDrawn();
      continue;
    }
#endif
    if (++frames % 6 != 0) continue;
    session.renderer().Render();
    SDL_RenderPresent(driver.renderer());
  }
}

}  // namespace fourinarow
