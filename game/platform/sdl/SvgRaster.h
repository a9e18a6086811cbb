// SvgRaster: the game's vector art (assets/art/<name>.svg) rasterised at the pixel size it is drawn
// at, so every picture stays crisp at any screen size and density. Files are read once and kept.
//
//   SvgRaster art(assetDir / "art");
//   SDL_Surface* chip = art.Rasterise("chip1", 96, 96);                      // caller frees
//   SDL_Surface* panel = art.RasteriseSliced("panel", 600, 400, {40, 40, 40, 40}, 0.5f);
#pragma once

#include <SDL.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/Math.h"

namespace fourinarow {

struct SliceBorder {
  float left = 0, bottom = 0, right = 0, top = 0;  // in the picture's own units
};

class SvgRaster {
 public:
  explicit SvgRaster(std::filesystem::path artDir) : _artDir(std::move(artDir)) {}

  // The picture's natural size (its own width and height), or (0, 0) when it cannot be read.
  Vec2 NaturalSize(const std::string& name);
  // The whole picture stretched to exactly width x height pixels, or null when it cannot be read.
  SDL_Surface* Rasterise(const std::string& name, int width, int height);
  // A nine-slice picture of width x height pixels: the corners drawn at `pixelsPerUnit` (smaller
  // when they would not fit), the edges and middle stretched between them.
  SDL_Surface* RasteriseSliced(const std::string& name, int width, int height, SliceBorder border, float pixelsPerUnit);

  // How many rasterisations have been made (benchmarks and tests).
  uint64_t rasterisations() const { return _rasterisations; }

 private:
  struct File {
    std::string bytes;
    Vec2 natural;
    bool ok = false;
  };
  const File& Load(const std::string& name);
  // The picture at a uniform scale that makes it about width x height (its aspect kept).
  SDL_Surface* RasteriseUniform(const File& file, int width, int height);

  std::filesystem::path _artDir;
  std::map<std::string, File> _files;
  uint64_t _rasterisations = 0;
};

}  // namespace fourinarow
