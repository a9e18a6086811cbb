// SdlRenderer: draws the widget tree with an SDL_Renderer, once per frame.
//
// The tree is walked in draw order (roots in creation order, each object before its children,
// children in sibling order). Canvas units map to the output's pixels through the canvas rectangle
// (Layout::CanvasRect, kept by the CanvasScaler), y up. Pictures are rasterised from their SVG at
// the exact pixel size they are drawn at and cached by (name, width, height), so they stay crisp at
// any size and density; texts are rendered with SDL_ttf at their pixel size and cached likewise.
// Images draw with their colour, nine-slice borders, fill (horizontal, vertical, radial) and
// preserved aspect; rotation and scale come from the layout; CanvasGroups multiply the opacity of
// their subtree; a Button tints the Image on its object (pressed, disabled); a ScrollRect clips
// its content to its own rectangle.
//
//   SdlRenderer renderer(sdlRenderer, assetDir);
//   renderer.Render();          // clear and draw every root of the running engine
//   SDL_RenderPresent(sdlRenderer);
//
//   if (renderer.RenderIfChanged()) SDL_RenderPresent(sdlRenderer);   // a still screen costs no drawing
//
// A frame's signature is a hash of everything the draw pass reads (each drawn object's transform
// and rectangle, its pictures, texts, colours, opacity and tints, the clip rectangles, the output's
// size): equal signatures draw equal pictures.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Math.h"
#include "platform/RectTransform.h"
#include "platform/sdl/SvgRaster.h"

namespace fourinarow {

class GameObject;
class Image;
class Text;

class SdlRenderer {
 public:
  // Cached textures beyond these limits are dropped, the least recently drawn first.
  static constexpr size_t MAX_TEXTURES = 600;
  static constexpr size_t MAX_TEXTURE_BYTES = 96u << 20;
  // A frame redrawn in part redraws at most this many separate rectangles.
  static constexpr size_t MAX_AREAS = 6;

  SdlRenderer(SDL_Renderer* renderer, const std::filesystem::path& assetDir);
  ~SdlRenderer();
  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;

  // Clears the output with the background colour and draws every root of the engine's scene.
  void Render();
  // Forgets every cached texture (the output lost them, or a test wants a cold cache).
  void DropTextures();
  // Draws with another renderer from now on (the cached textures of the old one are dropped).
  void SetRenderer(SDL_Renderer* renderer);
  // Renders only when the frame would differ from the last one rendered (or after Invalidate).
  // True when it rendered: the caller presents then. With `keepsPicture` set it draws again only
  // the part of the output that changes.
  bool RenderIfChanged();
  // The output keeps what was drawn into it from one frame to the next (a software renderer's
  // surface; not a GPU's swapped buffers), so a frame may redraw only what changed.
  bool keepsPicture = false;
  // The next RenderIfChanged renders whatever the tree holds (the window's picture was lost).
  void Invalidate() { _rendered = false; }
  // The hash of what a frame drawn now would show.
  uint64_t FrameSignature();

  Color clearColor = Color::Hex(0x11153D);

  SDL_Renderer* sdl() const { return _renderer; }
  size_t cachedTextures() const { return _textures.size(); }
  uint64_t rasterisations() const { return _art.rasterisations(); }
  uint64_t textRenders() const { return _textRenders; }
  // Frames drawn so far (Render and RenderIfChanged), and how many of them only in part.
  uint64_t framesRendered() const { return _frame; }
  uint64_t partialFrames() const { return _partialFrames; }
  // The rectangles the last frame drew in (output pixels); empty when it drew the whole output.
  const std::vector<SDL_Rect>& drawnAreas() const { return _drawnAreas; }

 private:
  struct CachedTexture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    uint64_t lastFrame = 0;
  };
  struct DrawContext {
    float alpha = 1;
    bool interactable = true;
  };

  void Draw(const GameObject* object, const Affine2& parentWorld, DrawContext context);
  // Mixes into `hash` what Draw reads of the object and its subtree, with Draw's rules for what is
  // skipped, and notes each drawing object's own part and the pixels it may cover in `_drawn`.
  void Sign(const GameObject* object, const Affine2& parentWorld, DrawContext context, uint64_t& hash);
  // The parts of the output (apart from each other) that differ between the frame of `_lastDrawn`
  // and the one of `_drawn`; false when that is most of the output or too scattered (draw it all).
  bool ChangedAreas(std::vector<SDL_Rect>& areas) const;
  // Draws the whole frame (null), or only inside each of `areas`.
  void DrawFrame(const std::vector<SDL_Rect>* areas);

  struct Drawn {
    const GameObject* object = nullptr;
    uint64_t hash = 0;  // what it draws, where, and its place in the drawing order
    SDL_Rect box{};     // the output pixels it may cover
  };
  void DrawImage(const Image& image, const GameObject* object, const Affine2& toPixels, float alpha, Color tint);
  void DrawText(const Text& text, const GameObject* object, const Affine2& toPixels, float alpha);
  // Draws `texture` over `local` (a rectangle in the object's local units) with the transform.
  void DrawTexture(SDL_Texture* texture, Rect local, const Affine2& toPixels, Color color);
  void FillQuad(Rect local, const Affine2& toPixels, Color color);
  void DrawFilled(SDL_Texture* texture, const Image& image, Rect local, const Affine2& toPixels, Color color);

  // The cached texture for `key`, or one made by `make` (which returns a surface to upload).
  template <typename Make>
  CachedTexture* Texture(const std::string& key, Make&& make);
  TTF_Font* Font(bool bold, int pixelSize);
  void Evict();
  Affine2 CanvasToPixels() const;

  SDL_Renderer* _renderer;
  SvgRaster _art;
  std::filesystem::path _fontDir;
  std::unordered_map<std::string, CachedTexture> _textures;
  size_t _textureBytes = 0;
  std::map<std::pair<bool, int>, TTF_Font*> _fonts;
  uint64_t _frame = 0;
  uint64_t _textRenders = 0;
  int _outputWidth = 0, _outputHeight = 0;
  SDL_Rect _clip{};
  bool _clipping = false;
  bool _ttfInitialised = false;
  bool _rendered = false;     // a frame has been drawn since the last Invalidate
  uint64_t _signature = 0;    // the signature of the last frame drawn
  uint64_t _partialFrames = 0;
  std::vector<SDL_Rect> _drawnAreas;
  std::vector<Drawn> _drawn;  // of the frame signed last
  std::unordered_map<const GameObject*, Drawn> _lastDrawn;  // of the frame drawn last
  int _drawnWidth = 0, _drawnHeight = 0;                    // its output size
};

}  // namespace fourinarow
