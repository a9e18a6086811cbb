// SdlDriver: the game's window. It opens a resizable portrait window with a renderer, keeps the
// device's screen facts current, and turns SDL's events into the engine's input:
//
//   mouse and touch    -> EventSystem::current pointer down / move / up (screen pixels, y up)
//   typed text         -> EventSystem TextInput; Backspace and Return -> KeyBackspace, KeyReturn
//   Escape (released)  -> Input's Escape, the back key; arrows, Space, Return -> Input
//   minimise, focus    -> Engine::SetApplicationPaused
//   uncovered          -> onExposed (the picture is drawn again)
//   closing the window -> the pause callbacks, then Engine::Quit
//
//   Result<std::unique_ptr<SdlDriver>> driver = SdlDriver::Create({});
//   while (!engine.quitRequested()) { (*driver)->PollEvents(engine); engine.Step(dt); ... }
//
// With SDL_VIDEODRIVER=offscreen (or dummy) the window exists only in memory and the software
// renderer draws into a surface of the window's size, so frames can be rendered and saved without
// a display (and without the GL emulation SDL would otherwise present such a window through).
// On X11 the software renderer shows a window's surface through the window system itself, not
// through a GL texture (SDL's framebuffer acceleration), so that presenting a few changed
// rectangles sends only those.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Math.h"
#include "platform/Status.h"

namespace fourinarow {

class Engine;

struct SdlDriverOptions {
  // The smallest window the interface still fits in, in screen points: a small phone's short side
  // either way (360 x 640 in portrait, 640 x 360 in landscape).
  static constexpr int MIN_WIDTH = 360;
  static constexpr int MIN_HEIGHT = 360;

  int width = 540;   // window size in screen points
  int height = 960;
  std::string title = "Four in a Row";
  // The software renderer (always used by the offscreen and dummy video drivers).
  bool softwareRenderer = false;
  bool vsync = true;
};

class SdlDriver {
 public:
  static Result<std::unique_ptr<SdlDriver>> Create(const SdlDriverOptions& options);
  // True for an OpenGL renderer string (GL_RENDERER) of a driver that draws on the CPU (Mesa's
  // llvmpipe and softpipe, SwiftShader, Microsoft's and Apple's software rasterisers). Such an
  // "accelerated" renderer draws every changed frame whole on the processor, so the window draws
  // in software instead, where a changed frame redraws only what changed.
  static bool DrawsOnTheCpu(const std::string& glRenderer);
  ~SdlDriver();
  SdlDriver(const SdlDriver&) = delete;
  SdlDriver& operator=(const SdlDriver&) = delete;

  // Handles every pending event (see the table above).
  void PollEvents(Engine& engine);
  // Reads the window's pixel size into Device::SetScreen.
  void UpdateScreenSize();
  // Shows the frame drawn. `areas` (output pixels), when not empty, are the only parts that changed:
  // a software renderer on a window then sends just those to the display.
  void Present(const std::vector<SDL_Rect>& areas = {});

  SDL_Window* window() const { return _window; }
  SDL_Renderer* renderer() const { return _renderer; }
  bool softwareRenderer() const { return _software; }
  bool vsync() const { return _vsync; }
  // Pixels of the output per window point (2 on a doubled-density display).
  float pixelRatio() const { return _pixelRatio; }

  // Called with true when the app goes to the background and false when it is back.
  std::function<void(bool paused)> onPause;
  // Called when the output's textures were lost and must be made again.
  std::function<void()> onTexturesLost;
  // Called after the window took a new size (its screen facts are current by then): the place to
  // lay the interface out again and draw a frame at the new size at once.
  std::function<void()> onResized;
  // Called when the window's picture was lost (uncovered, restored) and must be drawn again.
  std::function<void()> onExposed;
  // Called with the new renderer when the output had to be made again (a resized window without a
  // display); the old renderer is destroyed right after the call, so drop its textures in it.
  std::function<void(SDL_Renderer*)> onRendererChanged;

 private:
  SdlDriver() = default;
  Vec2 ToScreen(float windowX, float windowY) const;
  int PointerFor(SDL_FingerID finger);
  void SetPaused(Engine& engine, bool paused);

  // Draws into a surface of the window's size (no display). False when it cannot be made.
  bool MakeSurfaceRenderer(int width, int height);

  SDL_Window* _window = nullptr;
  SDL_Renderer* _renderer = nullptr;
  SDL_Surface* _surface = nullptr;  // the output without a display
  bool _software = false;
  bool _vsync = false;
  bool _videoStarted = false;
  float _pixelRatio = 1;
  int _pixelWidth = 0, _pixelHeight = 0;
  bool _keepScreenOn = false;
  std::map<SDL_FingerID, int> _fingers;
};

}  // namespace fourinarow
