// Screenshot: SDL_RenderReadPixels into a surface, saved with SDL2_image.
#include "platform/sdl/Screenshot.h"

#include <SDL_image.h>

#include <string>

namespace fourinarow {

// Copies the renderer's current output into a 32-bit surface and writes it as a PNG.
// SaveScreenshot gets the surface from ReadRendererPixels, owns it from then on and frees it
// whether or not the save worked; a null surface ends it before any folder is made.
SDL_Surface* ReadRendererPixels(SDL_Renderer* renderer) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return nullptr;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) != 0) {
    SDL_FreeSurface(surface);
    return nullptr;
  }
  return surface;
}

Status SaveScreenshot(SDL_Renderer* renderer, const std::filesystem::path& file) {
  SDL_Surface* surface = ReadRendererPixels(renderer);
  if (!surface) return Status(StatusCode::Unavailable, std::string("cannot read the window's pixels: ") + SDL_GetError());
  std::error_code ec;
  // An error here is not reported by itself: if the folder is still missing, the save below fails
  // and returns the IoError.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  int saved = IMG_SavePNG(surface, file.string().c_str());
  SDL_FreeSurface(surface);
  if (saved != 0) return Status(StatusCode::IoError, "cannot write " + file.string() + ": " + IMG_GetError());
  return Status::Ok();
}

}  // namespace fourinarow
