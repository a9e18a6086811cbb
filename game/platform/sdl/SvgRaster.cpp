// SvgRaster: SDL2_image's SVG rasteriser at the drawn size, with nine-slice composition.
#include "platform/sdl/SvgRaster.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/Log.h"

namespace fourinarow {
namespace {
// Sizes below 1 are raised to 1. The pixels start as zero, which is fully transparent in this
// format, so whatever no slice covers stays transparent. Null when SDL cannot make the surface;
// the caller frees the result.
SDL_Surface* NewSurface(int width, int height) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32, SDL_PIXELFORMAT_ARGB8888);
  if (s) SDL_FillRect(s, nullptr, 0);
  return s;
}

// Copies src (a region) onto dst (a region), stretching with nearest sampling. The nine-slice art
// has uniform bands between its borders, so stretching a band along its length is exact.
void Copy(SDL_Surface* src, SDL_Rect from, SDL_Surface* dst, SDL_Rect to) {
  // Empty bands are normal: a border of 0, or borders that fill the target, give a rectangle with
  // no width or height, and there is nothing to copy.
  if (from.w <= 0 || from.h <= 0 || to.w <= 0 || to.h <= 0) return;
  if (from.w == to.w && from.h == to.h) {
    SDL_BlitSurface(src, &from, dst, &to);
  } else {
    SDL_BlitScaled(src, &from, dst, &to);
  }
}
}  // namespace

// The first request for a name settles its outcome: failures are stored too, so a missing picture
// is warned about once and not tried again. Map nodes do not move, so the returned reference stays
// valid while other names are added.
const SvgRaster::File& SvgRaster::Load(const std::string& name) {
  auto it = _files.find(name);
  if (it != _files.end()) return it->second;
  File file;
  // Only a plain file name is read: an empty one, or one with a slash, a backslash or "..", ends
  // as a failed entry.
  bool safeName = !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                  name.find("..") == std::string::npos;
  std::ifstream in(_artDir / (name + ".svg"), std::ios::binary);
  if (safeName && in) {
    std::ostringstream text;
    text << in.rdbuf();
    file.bytes = text.str();
    SDL_RWops* rw = SDL_RWFromConstMem(file.bytes.data(), static_cast<int>(file.bytes.size()));
    // Size 0 x 0 asks for the picture's own size. The surface is only measured, and is not counted
    // as a rasterisation.
    if (SDL_Surface* natural = IMG_LoadSizedSVG_RW(rw, 0, 0)) {
      file.natural = {static_cast<float>(natural->w), static_cast<float>(natural->h)};
      file.ok = true;
      SDL_FreeSurface(natural);
    }
    // The stream reads directly from the bytes of `file`, so it is closed before they are moved
    // into the map.
    SDL_RWclose(rw);
  }
  if (!file.ok) Log::Warning("Art: cannot read picture '" + name + "'");
  return _files.emplace(name, std::move(file)).first->second;
}

Vec2 SvgRaster::NaturalSize(const std::string& name) { return Load(name).natural; }

SDL_Surface* SvgRaster::RasteriseUniform(const File& file, int width, int height) {
  SDL_RWops* rw = SDL_RWFromConstMem(file.bytes.data(), static_cast<int>(file.bytes.size()));
  SDL_Surface* raw = IMG_LoadSizedSVG_RW(rw, std::max(1, width), std::max(1, height));
  SDL_RWclose(rw);
  if (!raw) return nullptr;
  ++_rasterisations;
  // One common pixel format for all surfaces here: SDL_SoftStretchLinear refuses a source and
  // target whose formats differ.
  SDL_Surface* out = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(raw);
  return out;
}

SDL_Surface* SvgRaster::Rasterise(const std::string& name, int width, int height) {
  const File& file = Load(name);
  if (!file.ok || width <= 0 || height <= 0) return nullptr;
  // The rasteriser keeps the aspect ratio; raster at the larger of the two scales, then resample to
  // the exact size (a no-op or a one-pixel adjustment when the aspects agree).
  float scale = std::max(width / file.natural.x, height / file.natural.y);
  // A 100 x 50 picture drawn at 300 x 100 has scales 3 and 2; the larger gives a 300 x 150 raster,
  // which is then squeezed in height, so detail is not blown up. Taking off 0.01 keeps a rounding
  // error such as 96.00001 from becoming 97 pixels.
  int rw = std::max(1, static_cast<int>(std::ceil(file.natural.x * scale - 0.01f)));
  int rh = std::max(1, static_cast<int>(std::ceil(file.natural.y * scale - 0.01f)));
  SDL_Surface* raster = RasteriseUniform(file, rw, rh);
  if (!raster) return nullptr;
  if (raster->w == width && raster->h == height) return raster;
  SDL_Surface* out = NewSurface(width, height);
  if (out) SDL_SoftStretchLinear(raster, nullptr, out, nullptr);
  SDL_FreeSurface(raster);
  return out;
}

// Example: a 200 x 200 picture with borders of 40 at scale 0.5, drawn at 600 x 400, is rasterised
// at 100 x 100. Its corners are 20 pixels, and the 60 pixel middle bands stretch to 560 across and
// 360 down.
SDL_Surface* SvgRaster::RasteriseSliced(const std::string& name, int width, int height, SliceBorder border,
                                        float pixelsPerUnit) {
  const File& file = Load(name);
  if (!file.ok || width <= 0 || height <= 0) return nullptr;
  // Corners at the drawn scale, shrunk when the borders would overlap.
  float scale = pixelsPerUnit;
  float bordersW = (border.left + border.right) * scale;
  float bordersH = (border.top + border.bottom) * scale;
  // Borders of 40 + 40 at scale 0.5 need 40 pixels; in a width of 30 the scale drops to 0.375 and
  // each corner becomes 15 wide.
  if (bordersW > width) scale *= width / bordersW;
  if (bordersH > height) scale *= height / bordersH;
  int sw = std::max(1, static_cast<int>(std::lround(file.natural.x * scale)));
  int sh = std::max(1, static_cast<int>(std::lround(file.natural.y * scale)));
  SDL_Surface* src = RasteriseUniform(file, sw, sh);
  if (!src) return nullptr;
  // The raster may differ by a pixel from the size asked for, so the bands are cut from its real
  // size.
  sw = src->w;
  sh = src->h;
  // Pixels must be copied with their alpha as they are; blending them onto the transparent target
  // would darken half-transparent edges.
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);

  // The left and top borders are taken first and the opposite ones get at most what remains, so
  // rounding cannot make the two overlap, here in the source and below in the target.
  int l = std::clamp(static_cast<int>(std::lround(border.left * scale)), 0, sw);
  int r = std::clamp(static_cast<int>(std::lround(border.right * scale)), 0, sw - l);
  int t = std::clamp(static_cast<int>(std::lround(border.top * scale)), 0, sh);
  int b = std::clamp(static_cast<int>(std::lround(border.bottom * scale)), 0, sh - t);
  l = std::min(l, width);
  r = std::min(r, width - l);
  t = std::min(t, height);
  b = std::min(b, height - t);
  // The stretched middle band of the source; one pixel when the borders meet.
  int midW = sw - l - r, midX = l;
  // With a source 40 wide and borders of 20 and 20 no middle is left, so column 19, the last of
  // the left border, is stretched instead.
  if (midW < 1) {
    midW = 1;
    midX = std::clamp(l - 1, 0, sw - 1);
  }
  int midH = sh - t - b, midY = t;
  if (midH < 1) {
    midH = 1;
    midY = std::clamp(t - 1, 0, sh - 1);
  }
  int dstMidW = width - l - r, dstMidH = height - t - b;

  SDL_Surface* out = NewSurface(width, height);
  if (out) {
    const int srcX[3] = {0, midX, sw - r}, srcW[3] = {l, midW, r};
    const int srcY[3] = {0, midY, sh - b}, srcH[3] = {t, midH, b};
    const int dstX[3] = {0, l, width - r}, dstW[3] = {l, dstMidW, r};
    const int dstY[3] = {0, t, height - b}, dstH[3] = {t, dstMidH, b};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        Copy(src, {srcX[col], srcY[row], srcW[col], srcH[row]}, out, {dstX[col], dstY[row], dstW[col], dstH[row]});
  }
  SDL_FreeSurface(src);
  return out;
}

}  // namespace fourinarow
