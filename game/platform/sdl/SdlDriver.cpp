// SdlDriver: window, renderer and the event pump.
#include "platform/sdl/SdlDriver.h"

#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/widgets/EventSystem.h"

namespace fourinarow {
namespace {
// Video drivers without a display, which only the software renderer can draw for.
bool HeadlessVideo() {
  // The name is null until SDL's video has started, and that counts as having a display; Create
  // therefore asks only after starting it.
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// The index of SDL's software render driver, or -1 (the first that can draw in software).
int SoftwareRenderDriver() {
  for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0) return i;
  }
  return -1;
}

#ifndef __EMSCRIPTEN__
// The GL_RENDERER string of the renderer's context, or "" (not a GL renderer).
std::string GlRendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return "";
  using GetString = const unsigned char*(SDLCALL*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
  const unsigned char* name = getString ? getString(GL_RENDERER_NAME) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "";
}
#endif

// Returns false and leaves out untouched for a key the game does not use. Escape is absent because
// PollEvents handles it on release.
bool MapKey(SDL_Keycode key, KeyCode& out) {
  switch (key) {
    case SDLK_LEFT: out = KeyCode::Left; return true;
    case SDLK_RIGHT: out = KeyCode::Right; return true;
    case SDLK_UP: out = KeyCode::Up; return true;
    case SDLK_DOWN: out = KeyCode::Down; return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: out = KeyCode::Return; return true;
    case SDLK_SPACE: out = KeyCode::Space; return true;
    case SDLK_BACKSPACE: out = KeyCode::Backspace; return true;
    case SDLK_TAB: out = KeyCode::Tab; return true;
    case SDLK_h: out = KeyCode::H; return true;
    case SDLK_u: out = KeyCode::U; return true;
    default: return false;
  }
}
}  // namespace

Result<std::unique_ptr<SdlDriver>> SdlDriver::Create(const SdlDriverOptions& options) {
  std::unique_ptr<SdlDriver> driver(new SdlDriver());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return Status(StatusCode::Unavailable, std::string("cannot start SDL's video: ") + SDL_GetError());
  driver->_videoStarted = true;
  IMG_Init(IMG_INIT_PNG);

  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  driver->_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     options.width, options.height, flags);
  if (!driver->_window) return Status(StatusCode::Unavailable, std::string("cannot open the window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(driver->_window, SdlDriverOptions::MIN_WIDTH, SdlDriverOptions::MIN_HEIGHT);

  bool software = options.softwareRenderer || HeadlessVideo();
  if (HeadlessVideo()) driver->MakeSurfaceRenderer(options.width, options.height);
#ifndef __EMSCRIPTEN__
  // NOTE: before the window's surface is first made (by a software renderer, maybe the one
  // SDL_RENDER_DRIVER picks for an accelerated request below). Only where the video driver can
  // show a surface itself: elsewhere (Wayland, Cocoa) SDL has no other way than a texture.
  if (const char* video = SDL_GetCurrentVideoDriver(); video && std::strcmp(video, "x11") == 0)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#endif
  const Uint32 rendererFlags = SDL_RENDERER_ACCELERATED | (options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  bool cpuGl = false;  // the accelerated renderer was given up as drawn on the processor
  if (!software) {
    driver->_renderer = SDL_CreateRenderer(driver->_window, -1, rendererFlags);
    if (!driver->_renderer) Log::Warning(std::string("Window: no accelerated renderer (") + SDL_GetError() + "), drawing in software");
#ifndef __EMSCRIPTEN__
    // (The page's WebGL is the browser's business: it names no renderer, and the page has no other.)
    if (driver->_renderer) {
      if (std::string gl = GlRendererName(driver->_renderer); DrawsOnTheCpu(gl)) {
        Log::Info("Window: the GL renderer (" + gl + ") draws on the processor; drawing in software");
        SDL_DestroyRenderer(driver->_renderer);
        driver->_renderer = nullptr;
        cpuGl = true;
      }
    }
#endif
  }
  if (!driver->_renderer) {
    software = true;
    // NOTE: by its index: SDL_RENDER_DRIVER would pick its renderer again for index -1.
    driver->_renderer = SDL_CreateRenderer(driver->_window, SoftwareRenderDriver(), SDL_RENDERER_SOFTWARE);
  }
  if (!driver->_renderer && cpuGl) {
    Log::Warning(std::string("Window: no software renderer (") + SDL_GetError() + "), drawing with GL after all");
    driver->_renderer = SDL_CreateRenderer(driver->_window, -1, rendererFlags);
  }
  if (!driver->_renderer) return Status(StatusCode::Unavailable, std::string("cannot create a renderer: ") + SDL_GetError());
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(driver->_renderer, &info) == 0) {
    driver->_vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // What SDL made decides: SDL_RENDER_DRIVER may have picked the software renderer for an
    // accelerated request.
    software = info.name && std::strcmp(info.name, "software") == 0;
  }
  driver->_software = software;
  SDL_SetRenderDrawBlendMode(driver->_renderer, SDL_BLENDMODE_BLEND);

  SDL_StartTextInput();
  driver->UpdateScreenSize();
  return driver;
}

bool SdlDriver::DrawsOnTheCpu(const std::string& glRenderer) {
  std::string name = glRenderer;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* cpu : {"llvmpipe", "softpipe", "swiftshader", "software rasterizer", "gdi generic", "apple software renderer"})
    if (name.find(cpu) != std::string::npos) return true;
  return false;
}

// Builds the new surface and renderer before touching the old pair, so on failure the driver keeps
// drawing with what it had. A size below 1 is raised to 1.
bool SdlDriver::MakeSurfaceRenderer(int width, int height) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  if (!renderer) {
    if (surface) SDL_FreeSurface(surface);
    return false;
  }
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_Renderer* oldRenderer = _renderer;
  SDL_Surface* oldSurface = _surface;
  _renderer = renderer;
  _surface = surface;
  if (oldRenderer) {
    // Called while the old renderer still exists, because destroying it also destroys its
    // textures: holders can let go of them first. The first renderer made by Create triggers no
    // call.
    if (onRendererChanged) onRendererChanged(_renderer);
    SDL_DestroyRenderer(oldRenderer);
  }
  // Freed only after the renderer that drew into it is gone.
  if (oldSurface) SDL_FreeSurface(oldSurface);
  return true;
}

SdlDriver::~SdlDriver() {
  if (_videoStarted) SDL_StopTextInput();
  // The renderer goes before the surface or window it draws to, and SDL's video is shut down last.
  if (_renderer) SDL_DestroyRenderer(_renderer);
  if (_surface) SDL_FreeSurface(_surface);
  if (_window) SDL_DestroyWindow(_window);
  if (_videoStarted) {
    IMG_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
}

// Measures the window in its own units and the output in pixels, and passes the result to Device.
// Runs at creation and after each size or display change.
void SdlDriver::UpdateScreenSize() {
  int pw = 0, ph = 0, ww = 0, wh = 0;
  SDL_GetWindowSize(_window, &ww, &wh);
  // A plain surface does not follow the window's size, so it is replaced when the two differ.
  if (_surface && (_surface->w != ww || _surface->h != wh)) MakeSurfaceRenderer(ww, wh);
  SDL_GetRendererOutputSize(_renderer, &pw, &ph);
  // An output without area keeps the last good size.
  if (pw <= 0 || ph <= 0) return;
  _pixelWidth = pw;
  _pixelHeight = ph;
  // A window 800 units wide with 1600 output pixels gives 2, and then a fallback of 96 * 2 = 192
  // dpi if the display reports none.
  _pixelRatio = ww > 0 ? static_cast<float>(pw) / ww : 1.0f;
  float dpi = 96.0f * _pixelRatio;
  float ddpi = 0;
  int display = SDL_GetWindowDisplayIndex(_window);
  if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) dpi = ddpi * _pixelRatio;
  Device::SetScreen(pw, ph, dpi);
}

void SdlDriver::Present(const std::vector<SDL_Rect>& areas) {
  // NOTE: the software renderer's present is an update of the whole window surface; with a few
  // changed rectangles only those are updated (its queued drawing flushed first). Without a
  // display the output is a plain surface, and presenting shows nothing anyway.
  if (_software && !_surface && !areas.empty() && _pixelRatio == 1.0f) {
    SDL_RenderFlush(_renderer);
    // If the partial update fails, the full present below still shows the frame.
    if (SDL_UpdateWindowSurfaceRects(_window, areas.data(), static_cast<int>(areas.size())) == 0) return;
  }
  SDL_RenderPresent(_renderer);
}

// Converts window units to pixels and turns y around, so that 0 is at the bottom. With ratio 2 and
// height 1200, window (100, 50) becomes (200, 1100).
Vec2 SdlDriver::ToScreen(float windowX, float windowY) const {
  return {windowX * _pixelRatio, _pixelHeight - windowY * _pixelRatio};
}

// Gives a finger the same small number from touch to release; PollEvents erases the entry on
// release, which frees the number.
int SdlDriver::PointerFor(SDL_FingerID finger) {
  auto it = _fingers.find(finger);
  if (it != _fingers.end()) return it->second;
  // Pointer 0 is the mouse; fingers take the smallest free number from 1.
  int id = 1;
  // The table is not sorted by number, so the scan repeats until a whole pass finds no clash. With
  // entries visited as 2, 1, the first pass moves id from 1 to 2, the second to 3, and the third
  // confirms 3.
  for (bool taken = true; taken; ) {
    taken = false;
    for (auto& [f, used] : _fingers)
      if (used == id) {
        taken = true;
        ++id;
      }
  }
  _fingers[finger] = id;
  return id;
}

void SdlDriver::SetPaused(Engine& engine, bool paused) {
  // Minimizing can bring both a minimize and a focus event; only a real change gets through, so
  // onPause is called once.
  if (engine.applicationPaused() == paused) return;
  engine.SetApplicationPaused(paused);
  if (onPause) onPause(paused);
}

void SdlDriver::PollEvents(Engine& engine) {
  if (Device::keepScreenOn() != _keepScreenOn) {
    _keepScreenOn = Device::keepScreenOn();
    if (_keepScreenOn) {
      SDL_DisableScreenSaver();
    } else {
      SDL_EnableScreenSaver();
    }
  }
  EventSystem* events = EventSystem::current;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    events = EventSystem::current;  // a handler may have replaced it
    switch (e.type) {
      case SDL_QUIT:
        // Closing the window ends the app the way a phone does: it goes to the background, then quits.
        SetPaused(engine, true);
        engine.Quit();
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            UpdateScreenSize();
            // NOTE: the frame is drawn here, not at the end of the loop: until then the window
            // shows the old frame stretched to the new size.
            if (onResized) onResized();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            if (onExposed) onExposed();
            break;
#ifdef __EMSCRIPTEN__
          // A page goes to the background when its tab is hidden; a click elsewhere on the page or
          // in the browser's bar takes the focus and leaves the game running.
          case SDL_WINDOWEVENT_HIDDEN:
            SetPaused(engine, true);
            break;
          case SDL_WINDOWEVENT_SHOWN:
            SetPaused(engine, false);
            if (onExposed) onExposed();
            break;
#else
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_FOCUS_LOST:
            SetPaused(engine, true);
            break;
          case SDL_WINDOWEVENT_RESTORED:
            SetPaused(engine, false);
            if (onExposed) onExposed();
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            SetPaused(engine, false);
            break;
#endif
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        if (onTexturesLost) onTexturesLost();
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && events)
          events->PointerDown(0, ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID && events)
          events->PointerMove(0, ToScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && events)
          events->PointerUp(0, ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        Vec2 at{e.tfinger.x * _pixelWidth, (1 - e.tfinger.y) * _pixelHeight};
        int id = PointerFor(e.tfinger.fingerId);
        if (events) {
          if (e.type == SDL_FINGERDOWN) events->PointerDown(id, at);
          if (e.type == SDL_FINGERMOTION) events->PointerMove(id, at);
          if (e.type == SDL_FINGERUP) events->PointerUp(id, at);
        }
        if (e.type == SDL_FINGERUP) _fingers.erase(e.tfinger.fingerId);
        break;
      }
      case SDL_TEXTINPUT:
        if (events) events->TextInput(e.text.text);
        break;
      case SDL_KEYDOWN: {
        SDL_Keycode key = e.key.keysym.sym;
        if (events && key == SDLK_BACKSPACE) events->KeyBackspace();
        if (e.key.repeat) break;
        if (events && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) events->KeyReturn();
        KeyCode code;
        if (MapKey(key, code)) Input::PressKey(code);
        break;
      }
      case SDL_KEYUP:
        // The back key acts when it is let go.
        if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) Input::PressKey(KeyCode::Escape);
        break;
      default:
        break;
    }
  }
}

}  // namespace fourinarow
