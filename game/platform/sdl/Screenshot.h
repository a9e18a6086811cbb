// Screenshot: the renderer's current picture as a PNG file. Call it after drawing a frame and
// before SDL_RenderPresent (presenting may leave the back buffer undefined).
//
//   renderer.Render();
//   if (Status saved = SaveScreenshot(sdlRenderer, "board.png"); !saved.ok()) ...
#pragma once

#include <SDL.h>

#include <filesystem>

#include "platform/Status.h"

namespace fourinarow {

// The output's pixels, as a 32-bit ARGB surface the caller frees, or null on failure.
SDL_Surface* ReadRendererPixels(SDL_Renderer* renderer);
Status SaveScreenshot(SDL_Renderer* renderer, const std::filesystem::path& file);

}  // namespace fourinarow
