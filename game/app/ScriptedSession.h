// ScriptedSession: the windowed game's scripted mode and status report (--script FILE,
// --print-status). It feeds the script's input into SDL's event queue before each frame, steps the
// clock at a steady 60 frames a second while a script runs, and prints what the screens show.
//
//   Result<std::unique_ptr<ScriptedSession>> session = ScriptedSession::Create(options, driver, renderer);
//   while (...) { if (session) (*session)->BeforeFrame(engine); driver.PollEvents(engine); ... }
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>

#include "app/GameOptions.h"
#include "app/InputScript.h"
#include "platform/Status.h"

namespace fourinarow {

class Engine;
class SdlDriver;
class SdlRenderer;
class WindowedSession;

class ScriptedSession {
 public:
  static constexpr float FRAME = 1.0f / 60.0f;

  // Null when the options ask for neither a script nor the status report; an error when the script
  // cannot be read or parsed.
  static Result<std::unique_ptr<ScriptedSession>> Create(const GameOptions& options, SdlDriver& driver,
                                                         SdlRenderer& renderer, std::ostream& out);

  // What a script needs of the window: canvas points to window points, its size, screenshots, resizing.
  static InputScript::Window WindowOf(SdlDriver& driver, SdlRenderer& renderer);

  bool scripted() const { return _script.has_value(); }
  // The script asked for the wall clock ("clock real").
  bool realClock() const { return scripted() && _script->realClock(); }
  // The frame's game time: a steady 60 frames a second while a script runs (unless it asked for the
  // wall clock), else `realDelta`.
  float FrameTime(float realDelta) const { return scripted() && !_script->realClock() ? FRAME : realDelta; }
  // Before the driver polls its events.
  void BeforeFrame(Engine& engine);
  // After the frame has been stepped.
  void AfterFrame();
  // After a frame was drawn and presented (reported once).
  void FrameDrawn() {
    if (_printStatus) _printer.FrameDrawn();
  }
  // The program's exit status: 3 when the script failed (the reason went to standard error).
  int ExitStatus() const;

 private:
  ScriptedSession(SdlDriver& driver, SdlRenderer& renderer, std::ostream& out) : _driver(driver), _renderer(renderer), _printer(out) {}

  SdlDriver& _driver;
  SdlRenderer& _renderer;
  std::optional<InputScript> _script;
  bool _printStatus = false;
  bool _reported = false;
  StatusPrinter _printer;
  InputScript::Window _window;
};

// The scripted mode's frames, until the app quits: the script's input before each, a steady 60
// frames a second of game time, every sixth frame drawn (the script runs faster than real time).
void RunScripted(WindowedSession& session, ScriptedSession& scripted);

}  // namespace fourinarow
