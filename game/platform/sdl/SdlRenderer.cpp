// SdlRenderer: the draw pass over the widget tree.
#include "platform/sdl/SdlRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

// Clamping first keeps the rounded value inside a byte, so 0.5 becomes 128 and 1.7 becomes 255
// instead of wrapping.
Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255.0f)); }

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// The length of the transformed x axis, so a rotation does not change it. It is never negative: a
// mirrored transform has to be recognised by other means, as AxisAligned and DrawTexture do.
float ScaleX(const Affine2& m) { return std::hypot(m.a, m.b); }
float ScaleY(const Affine2& m) { return std::hypot(m.c, m.d); }

// True when the transform draws its rectangles upright and unmirrored (canvas y up, pixels y down).
bool AxisAligned(const Affine2& m) {
  // The sign tests are strict, so a mirrored or zero-scaled transform takes the general path. An
  // ordinary transform has a negative d because CanvasToPixels turns y over.
  return std::fabs(m.b) < 1e-4f && std::fabs(m.c) < 1e-4f && m.a > 0 && m.d < 0;
}

// The texture coordinates run from 0 to 1 with v downwards. They have no effect when the vertex is
// drawn without a texture, as in FillQuad.
SDL_Vertex Vertex(Vec2 p, Color c, float u, float v) {
  SDL_Vertex vertex;
  vertex.position = {p.x, p.y};
  vertex.color = {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)};
  vertex.tex_coord = {u, v};
  return vertex;
}

// The kind letter keeps plain, sliced and text pictures apart in the one texture cache. An image
// "disc" at 64 by 64 gives "I:disc:64x64:0".
std::string Key(char kind, const std::string& name, int a, int b, int c = 0) {
  return std::string(1, kind) + ':' + name + ':' + std::to_string(a) + 'x' + std::to_string(b) + ':' + std::to_string(c);
}

// The horizontal column of a text alignment: 0 left, 1 centre, 2 right; and its row: 0 upper, 1
// middle, 2 lower.
int AlignColumn(Text::Alignment a) { return static_cast<int>(a) % 3; }
// With three columns to a row, value 5 gives column 2 and row 1: right, middle.
int AlignRow(Text::Alignment a) { return static_cast<int>(a) / 3; }

// The output pixels an object may cover: its rectangle's bounds under `world`; a text's picture may
// run past its rectangle sideways and by a line, so it counts the whole width and a line more.
SDL_Rect CoverBox(const Affine2& world, Rect local, bool text, int outputWidth) {
  // All four corners are needed, since under a rotation any of them can be the outermost one.
  Vec2 corners[4] = {world.Apply(local.Min()), world.Apply({local.x + local.width, local.y}), world.Apply(local.Max()),
                     world.Apply({local.x, local.y + local.height})};
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (Vec2 c : corners) {
    x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
  }
  if (text) {
    // The sideways spread covers the full output because unwrapped text can be far wider than its
    // rectangle. A box 40 pixels high grows by 24 above and below.
    float line = (y1 - y0) * 0.5f + 4;
    x0 = 0, x1 = static_cast<float>(outputWidth), y0 -= line, y1 += line;
  }
  // One extra pixel is left on each side of the rounded bounds. A span from 10.4 to 20.2 becomes x
  // 9 with width 13, which covers pixels 9 to 21.
  return {static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1,
          static_cast<int>(std::ceil(x1) - std::floor(x0)) + 2, static_cast<int>(std::ceil(y1) - std::floor(y0)) + 2};
}

// FNV-1a over the bytes of each value.
template <typename T>
void MixOne(uint64_t& hash, const T& value) {
  // Works on raw bytes, so T must be trivially copyable and without padding. Strings are passed
  // through std::hash before they come here, as their own bytes would hold a pointer rather than
  // the text.
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  for (unsigned char b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
}
// Each channel goes in as a plain float, which keeps the hash independent of how Color is laid out
// in memory.
void MixOne(uint64_t& hash, const Color& c) {
  MixOne(hash, c.r);
  MixOne(hash, c.g);
  MixOne(hash, c.b);
  MixOne(hash, c.a);
}
// Values are mixed from left to right and their order counts: swapping two arguments gives another
// hash.
template <typename... T>
void Mix(uint64_t& hash, const T&... values) {
  (MixOne(hash, values), ...);
}

}  // namespace

// The renderer is borrowed and is not destroyed here. If SDL_ttf does not start, images still
// draw, while Font returns null and texts are left out.
SdlRenderer::SdlRenderer(SDL_Renderer* renderer, const std::filesystem::path& assetDir)
    : _renderer(renderer), _art(assetDir / "art"), _fontDir(assetDir / "fonts") {
  if (TTF_Init() == 0) {
    _ttfInitialised = true;
  } else {
    Log::Error(std::string("Text: SDL_ttf does not start: ") + TTF_GetError());
  }
}

// Fonts have to be closed before TTF_Quit. The textures belong to the renderer, so this must run
// while that renderer still exists.
SdlRenderer::~SdlRenderer() {
  DropTextures();
  for (auto& [key, font] : _fonts) TTF_CloseFont(font);
  if (_ttfInitialised) TTF_Quit();
}

// Entries that hold a failed picture go too, so those pictures are tried again. Fonts stay,
// because they do not depend on the renderer.
void SdlRenderer::DropTextures() {
  for (auto& [key, entry] : _textures) SDL_DestroyTexture(entry.texture);
  _textures.clear();
  _textureBytes = 0;
}

// A texture can be used only with the renderer that made it, so the cache is emptied before the
// switch. Passing the current renderer keeps the cache.
void SdlRenderer::SetRenderer(SDL_Renderer* renderer) {
  if (renderer == _renderer) return;
  DropTextures();
  _renderer = renderer;
}

// Maps the canvas's left edge to pixel 0 and its bottom edge to the output height. A canvas at
// (-270, -480) of 540 by 960 on 1080 by 1920 pixels gets scale 2 and offset (540, 960), so canvas
// (0, 0) lands in the middle. The output size fields must be current.
Affine2 SdlRenderer::CanvasToPixels() const {
  Rect canvas = Layout::CanvasRect();
  // A canvas without a size falls back to scale 1 and avoids a division by zero.
  float sx = canvas.width > 0 ? _outputWidth / canvas.width : 1;
  float sy = canvas.height > 0 ? _outputHeight / canvas.height : 1;
  return {sx, 0, 0, -sy, -canvas.x * sx, _outputHeight + canvas.y * sy};
}

void SdlRenderer::Render() {
  // This does more than hash: it also fills _drawn, which DrawFrame stores as the state to compare
  // the next frame with.
  _signature = FrameSignature();
  DrawFrame(nullptr);
}

// Null draws the whole output; otherwise the tree is walked once for each area, with drawing
// clipped to it. FrameSignature must have run just before, for the same widget state.
void SdlRenderer::DrawFrame(const std::vector<SDL_Rect>* areas) {
  _rendered = true;
  // Counted up before drawing, so that textures used now carry the new number and Evict leaves
  // them alone.
  ++_frame;
  SDL_GetRendererOutputSize(_renderer, &_outputWidth, &_outputHeight);
  SDL_SetRenderDrawColor(_renderer, Channel(clearColor.r), Channel(clearColor.g), Channel(clearColor.b), 255);
  Engine* engine = Engine::instance();
  const Affine2 toPixels = CanvasToPixels();
  _drawnAreas = areas ? *areas : std::vector<SDL_Rect>{};
  if (areas) {
    ++_partialFrames;
    for (const SDL_Rect& area : *areas) {
      // NOTE: SDL_RenderClear ignores the clip rectangle, so each changed part is cleared by a fill.
      _clip = area;
      _clipping = true;
      SDL_RenderSetClipRect(_renderer, &_clip);
      SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_NONE);
      SDL_RenderFillRect(_renderer, &_clip);
      SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
      if (engine)
        for (GameObject* root : engine->roots()) Draw(root, toPixels, {});
    }
  } else {
    SDL_RenderSetClipRect(_renderer, nullptr);
    _clipping = false;
    SDL_RenderClear(_renderer);
    if (engine)
      for (GameObject* root : engine->roots()) Draw(root, toPixels, {});
  }
  SDL_RenderSetClipRect(_renderer, nullptr);
  _clipping = false;
  // From here on _lastDrawn describes the picture in the output. Objects that are no longer drawn
  // drop out because the map is rebuilt from nothing.
  _lastDrawn.clear();
  for (const Drawn& d : _drawn) _lastDrawn[d.object] = d;
  _drawnWidth = _outputWidth;
  _drawnHeight = _outputHeight;
  // Runs after the last draw call, when no texture pointer handed out during the frame is in use
  // any more.
  Evict();
}

// Returns false when the output was left as it is. The first call draws in any case, since there
// is no earlier signature to trust.
bool SdlRenderer::RenderIfChanged() {
  const uint64_t signature = FrameSignature();
  if (_rendered && signature == _signature) return false;
  _signature = signature;
  std::vector<SDL_Rect> areas;
  // Drawing parts needs an output that still holds the previous frame, which keepsPicture states.
  // ChangedAreas reads the _drawn list that FrameSignature has just filled.
  if (keepsPicture && _rendered && ChangedAreas(areas)) {
    DrawFrame(&areas);
  } else {
    DrawFrame(nullptr);
  }
  return true;
}

// Compares the objects about to be drawn with those of the last frame and collects the pixels that
// differ. False asks for a full draw, and `areas` may then be partly filled and must not be used.
bool SdlRenderer::ChangedAreas(std::vector<SDL_Rect>& areas) const {
  if (_outputWidth != _drawnWidth || _outputHeight != _drawnHeight) return false;
  const SDL_Rect output{0, 0, _outputWidth, _outputHeight};
  auto add = [&](SDL_Rect box) {
    // A pixel of margin for rounding and smoothing, within the output.
    box = {box.x - 2, box.y - 2, box.w + 4, box.h + 4};
    // A change wholly outside the output needs no drawing.
    if (!SDL_IntersectRect(&box, &output, &box)) return;
    // Overlapping parts become one, so that no pixel is drawn twice.
    for (bool merged = true; merged;) {
      // A union can reach a part that the box did not touch before, so the search starts again
      // after each merge. It ends because every merge removes one area from the list.
      merged = false;
      for (size_t i = 0; i < areas.size(); ++i) {
        if (SDL_HasIntersection(&areas[i], &box)) {
          SDL_UnionRect(&areas[i], &box, &box);
          areas.erase(areas.begin() + static_cast<long>(i));
          merged = true;
          break;
        }
      }
    }
    areas.push_back(box);
  };
  // Counts the objects present in both frames.
  size_t kept = 0;
  for (const Drawn& d : _drawn) {
    auto it = _lastDrawn.find(d.object);
    if (it == _lastDrawn.end()) {
      add(d.box);
    } else {
      ++kept;
      if (it->second.hash != d.hash) {
        // Both places are needed: the new one to show the object, the old one to uncover what lay
        // behind it.
        add(d.box);
        add(it->second.box);
      }
    }
  }
  // What was drawn before and is not now.
  if (kept != _lastDrawn.size()) {
    // Built only when the counts show that something vanished, which spares the usual frame a
    // second map.
    std::unordered_map<const GameObject*, bool> now;
    for (const Drawn& d : _drawn) now[d.object] = true;
    for (const auto& [object, d] : _lastDrawn)
      if (!now.count(object)) add(d.box);
  }
  if (areas.empty() || areas.size() > MAX_AREAS) return false;  // nothing to tell apart, or too scattered
  long long covered = 0;
  // The areas do not overlap after merging, so the sum is exact. The cast comes before the product
  // to keep it from overflowing an int.
  for (const SDL_Rect& a : areas) covered += static_cast<long long>(a.w) * a.h;
  // Above 60 percent of the output a full draw is used. At 1080 by 1920 the limit is 1,244,160
  // pixels.
  return covered < static_cast<long long>(_outputWidth) * _outputHeight * 6 / 10;
}

// Hashes what the frame's look depends on and, on the way, refreshes the output size and the
// _drawn list. The size is read first because CanvasToPixels and the cover boxes use it.
uint64_t SdlRenderer::FrameSignature() {
  _drawn.clear();
  SDL_GetRendererOutputSize(_renderer, &_outputWidth, &_outputHeight);
  uint64_t hash = 0xcbf29ce484222325ull;
  Mix(hash, _outputWidth);
  Mix(hash, _outputHeight);
  Mix(hash, clearColor);
  Rect canvas = Layout::CanvasRect();
  Mix(hash, canvas.x, canvas.y, canvas.width, canvas.height);
  if (Engine* engine = Engine::instance()) {
    Affine2 toPixels = CanvasToPixels();
    for (GameObject* root : engine->roots()) {
      Mix(hash, reinterpret_cast<uintptr_t>(root));
      Sign(root, toPixels, {}, hash);
    }
  }
  return hash;
}

// Walks the tree as Draw does, folds each object's own hash into `outer`, and records those with a
// picture in _drawn. The context is passed by value, so a group's alpha reaches its descendants
// but not its siblings.
void SdlRenderer::Sign(const GameObject* object, const Affine2& parentWorld, DrawContext context, uint64_t& outer) {
  uint64_t hash = 0xcbf29ce484222325ull;  // this object's own part
  // NOTE: keep to Draw's order and rules: what Draw skips adds nothing, what it reads is mixed in.
  if (!object->activeSelf() || object->isPendingDestroy()) return;
  const RectTransform& t = object->rect();
  // Scale and rotation apply first, around the object's own origin, and then the move to its place
  // in the parent.
  Affine2 world = parentWorld * Affine2::Translation(Layout::LocalPosition(object)) *
                  Affine2::ScaleRotate(t.localScale, t.rotation);
  if (auto* group = object->GetComponent<CanvasGroup>(); group && group->enabled()) {
    context.alpha *= Clamp01(group->alpha);
    if (!group->interactable) context.interactable = false;
  }
  // Alpha can only shrink on the way down, so the whole subtree is invisible too. The limit is
  // about half a step of an 8-bit channel.
  if (context.alpha <= 0.002f) return;
  Mix(hash, reinterpret_cast<uintptr_t>(object));
  Mix(hash, world.a, world.b, world.c, world.d);
  Mix(hash, world.tx, world.ty, context.alpha);
  Rect local = Layout::LocalRect(object);
  Mix(hash, local.x, local.y, local.width, local.height);
  if (auto* button = object->GetComponent<Button>(); button && button->enabled()) {
    // Both flags are joined as Draw joins them. All three colours are mixed in, so changing one
    // that is not showing costs a redraw but cannot leave an old tint on screen.
    Mix(hash, button->interactable && context.interactable, button->pressed());
    Mix(hash, button->colors.normal);
    Mix(hash, button->colors.pressed);
    Mix(hash, button->colors.disabled);
  }
  for (const auto& component : object->components()) {
    if (!component->enabled()) continue;
    if (auto* image = dynamic_cast<const Image*>(component.get())) {
      // The letter separates component kinds, so an image and a text with like values do not hash
      // alike.
      Mix(hash, 'I', std::hash<std::string>{}(image->sprite.name));
      Mix(hash, image->sprite.borderLeft, image->sprite.borderBottom, image->sprite.borderRight);
      Mix(hash, image->sprite.borderTop, image->fillAmount);
      Mix(hash, static_cast<int>(image->type), static_cast<int>(image->fillMethod), image->fillOrigin);
      Mix(hash, image->preserveAspect);
      Mix(hash, image->color);
    } else if (auto* text = dynamic_cast<const Text*>(component.get())) {
      Mix(hash, 'T', std::hash<std::string>{}(text->text));
      Mix(hash, text->fontSize, text->minFontSize);
      Mix(hash, text->bold, text->wrap, text->bestFit);
      Mix(hash, static_cast<int>(text->alignment));
      Mix(hash, text->color);
    } else if (dynamic_cast<const ScrollRect*>(component.get())) {
      Mix(hash, 'S');  // the clip is the object's rectangle, mixed in above
    }
  }
  Mix(hash, object->childCount());
  // The object's part enters `outer` before its drawing position is added below, so `outer`
  // depends on the walk order alone.
  Mix(outer, hash);
  bool draws = false, text = false;
  for (const auto& component : object->components()) {
    if (!component->enabled()) continue;
    if (dynamic_cast<const Image*>(component.get())) draws = true;
    if (dynamic_cast<const Text*>(component.get())) draws = text = true;
  }
  if (draws) {
    // Without it, two overlapping objects that swapped places would look unchanged. The cost is
    // that an object added early shifts the number of those after it, and their areas count as
    // changed as well.
    Mix(hash, _drawn.size());  // its place in the drawing order
    _drawn.push_back({object, hash, CoverBox(world, local, text, _outputWidth)});
  }
  // Children come after their parent, the same back-to-front order in which Draw paints them.
  for (const GameObject* child : object->children()) Sign(child, world, context, outer);
}

// Paints the object's components first and its children over them. Any change to what is skipped,
// or to what is read here, has to be made in Sign too, or RenderIfChanged will miss it.
void SdlRenderer::Draw(const GameObject* object, const Affine2& parentWorld, DrawContext context) {
  if (!object->activeSelf() || object->isPendingDestroy()) return;
  const RectTransform& t = object->rect();
  Affine2 world = parentWorld * Affine2::Translation(Layout::LocalPosition(object)) *
                  Affine2::ScaleRotate(t.localScale, t.rotation);

  if (auto* group = object->GetComponent<CanvasGroup>(); group && group->enabled()) {
    context.alpha *= Clamp01(group->alpha);
    if (!group->interactable) context.interactable = false;
  }
  if (context.alpha <= 0.002f) return;

  // The tint goes to this object's images only; its texts and children do not get it.
  Color tint = Color::White();
  if (auto* button = object->GetComponent<Button>(); button && button->enabled()) {
    // Disabled wins over pressed, and a group above that is not interactable disables the button
    // as well.
    if (!button->interactable || !context.interactable) {
      tint = button->colors.disabled;
    } else if (button->pressed()) {
      tint = button->colors.pressed;
    } else {
      tint = button->colors.normal;
    }
  }
  // Outside the part being drawn again, an object's pictures need no work.
  bool visible = true;
  if (_clipping) {
    bool text = false;
    for (const auto& component : object->components())
      if (component->enabled() && dynamic_cast<const Text*>(component.get())) text = true;
    SDL_Rect box = CoverBox(world, Layout::LocalRect(object), text, _outputWidth);
    // Skips only the object's own pictures. Children are still visited, because they may lie
    // outside their parent's rectangle.
    visible = SDL_HasIntersection(&box, &_clip) == SDL_TRUE;
  }
  for (const auto& component : object->components()) {
    if (!component->enabled() || !visible) continue;
    if (auto* image = dynamic_cast<const Image*>(component.get())) {
      DrawImage(*image, object, world, context.alpha, tint);
    } else if (auto* text = dynamic_cast<const Text*>(component.get())) {
      DrawText(*text, object, world, context.alpha);
    }
  }

  // A scroll view shows its content only inside its own rectangle.
  SDL_Rect savedClip = _clip;
  bool savedClipping = _clipping;
  // Set after the object's own pictures, so a background image is not cut by it. Under a rotation
  // the clip is the upright box around the rectangle, as SDL clips only to upright rectangles.
  if (auto* scroll = object->GetComponent<ScrollRect>(); scroll && scroll->enabled()) {
    Rect local = Layout::LocalRect(object);
    Vec2 corners[4] = {world.Apply(local.Min()), world.Apply({local.x + local.width, local.y}),
                       world.Apply(local.Max()), world.Apply({local.x, local.y + local.height})};
    float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (Vec2 c : corners) {
      x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
    }
    SDL_Rect clip{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                  static_cast<int>(std::ceil(x1) - std::floor(x0)), static_cast<int>(std::ceil(y1) - std::floor(y0))};
    // NOTE: SDL takes an empty clip rectangle for none at all: content clipped away entirely is
    // not drawn.
    if (_clipping && !SDL_IntersectRect(&clip, &savedClip, &clip)) return;
    // The clip fields have not been touched yet, so there is nothing to restore on this way out.
    if (clip.w <= 0 || clip.h <= 0) return;
    _clip = clip;
    _clipping = true;
    SDL_RenderSetClipRect(_renderer, &_clip);
  }
  for (const GameObject* child : object->children()) Draw(child, world, context);
  // Each child puts back its own clip, so only this object's change is left to undo. The
  // comparison spares an SDL call for objects that set none.
  if (_clipping != savedClipping || _clip.x != savedClip.x || _clip.y != savedClip.y || _clip.w != savedClip.w ||
      _clip.h != savedClip.h) {
    _clip = savedClip;
    _clipping = savedClipping;
    SDL_RenderSetClipRect(_renderer, _clipping ? &_clip : nullptr);
  }
}

// Calls `make` only when the key is new, and takes ownership of the surface it returns. The key
// must therefore hold everything that shapes the pixels. A failure is cached as an empty entry, so
// a broken picture is not tried again on every frame.
template <typename Make>
SdlRenderer::CachedTexture* SdlRenderer::Texture(const std::string& key, Make&& make) {
  auto it = _textures.find(key);
  if (it == _textures.end()) {
    SDL_Surface* surface = make();
    CachedTexture entry;
    if (surface) {
      entry.texture = SDL_CreateTextureFromSurface(_renderer, surface);
      entry.width = surface->w;
      entry.height = surface->h;
      SDL_FreeSurface(surface);
    }
    if (entry.texture) {
      SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
      // Counts four bytes a pixel, so 100 by 50 adds 20,000. Evict subtracts by the same formula,
      // and the two must stay alike for the total to hold.
      _textureBytes += static_cast<size_t>(entry.width) * entry.height * 4;
    }
    it = _textures.emplace(key, entry).first;
  }
  it->second.lastFrame = _frame;
  return it->second.texture ? &it->second : nullptr;
}

// Frees the longest unused textures once either limit is passed. Those used in this frame stay,
// even if they alone exceed the limits. After a partial frame a picture outside the drawn areas
// may go; it is made again when next needed.
void SdlRenderer::Evict() {
  if (_textures.size() <= MAX_TEXTURES && _textureBytes <= MAX_TEXTURE_BYTES) return;
  std::vector<std::pair<uint64_t, std::string>> old;
  for (auto& [key, entry] : _textures)
    if (entry.lastFrame < _frame) old.emplace_back(entry.lastFrame, key);
  std::sort(old.begin(), old.end());
  for (auto& [frame, key] : old) {
    // Going down to three quarters leaves room for new textures, so the sort does not run again on
    // the next frame.
    if (_textures.size() <= MAX_TEXTURES * 3 / 4 && _textureBytes <= MAX_TEXTURE_BYTES * 3 / 4) break;
    auto it = _textures.find(key);
    if (it->second.texture) {
      _textureBytes -= static_cast<size_t>(it->second.width) * it->second.height * 4;
      SDL_DestroyTexture(it->second.texture);
    }
    _textures.erase(it);
  }
}

void SdlRenderer::DrawImage(const Image& image, const GameObject* object, const Affine2& m, float alpha, Color tint) {
  Color color = Multiply(image.color, tint);
  // Colour alpha, tint alpha and the groups' alpha all multiply; the image is skipped when the
  // product is too faint to see.
  color.a *= alpha;
  if (color.a <= 0.002f) return;
  Rect local = Layout::LocalRect(object);
  if (!image.sprite.valid()) {
    FillQuad(local, m, color);
    return;
  }
  if (image.type == Image::Type::Filled && image.fillAmount <= 0) return;
  bool sliced = image.type == Image::Type::Sliced && image.sprite.hasBorder();
  if (image.preserveAspect && !sliced) {
    Vec2 natural = _art.NaturalSize(image.sprite.name);
    if (natural.x > 0 && natural.y > 0 && local.width > 0 && local.height > 0) {
      // The smaller ratio makes the whole picture fit. A 100 by 50 picture in a 200 by 200 box
      // gets factor 2, so it is 200 by 100 with 50 units free above and below.
      float fit = std::min(local.width / natural.x, local.height / natural.y);
      Vec2 size = natural * fit;
      local = {local.x + (local.width - size.x) / 2, local.y + (local.height - size.y) / 2, size.x, size.y};
    }
  }
  float kx = ScaleX(m), ky = ScaleY(m);
  int width = static_cast<int>(std::lround(local.width * kx));
  int height = static_cast<int>(std::lround(local.height * ky));
  // Rejects sizes that cannot be rasterised or would take a very large surface; such an image is
  // not drawn at all.
  if (width < 1 || height < 1 || width > 8192 || height > 8192) return;

  const std::string& name = image.sprite.name;
  CachedTexture* texture = nullptr;
  if (sliced) {
    float pixelsPerUnit = std::min(kx, ky);
    // The same pixel size can come from different scales, and then the borders differ in width, so
    // the scale is part of the key. It is kept in thousandths: 1.5 becomes 1500.
    int ppuKey = static_cast<int>(std::lround(pixelsPerUnit * 1000));
    texture = Texture(Key('S', name, width, height, ppuKey), [&] {
      SliceBorder border{image.sprite.borderLeft, image.sprite.borderBottom, image.sprite.borderRight,
                         image.sprite.borderTop};
      return _art.RasteriseSliced(name, width, height, border, pixelsPerUnit);
    });
  } else {
    texture = Texture(Key('I', name, width, height), [&] { return _art.Rasterise(name, width, height); });
  }
  if (!texture) return;
  if (image.type == Image::Type::Filled && image.fillAmount < 1) {
    // The cached picture is whole and the cut is made by geometry, so a moving fill needs no new
    // texture.
    DrawFilled(texture->texture, image, local, m, color);
  } else {
    DrawTexture(texture->texture, local, m, color);
  }
}

void SdlRenderer::DrawTexture(SDL_Texture* texture, Rect local, const Affine2& m, Color color) {
  // Colour and alpha stay set on a texture, and cached ones are shared between objects, so both
  // are set before each draw.
  SDL_SetTextureColorMod(texture, Channel(color.r), Channel(color.g), Channel(color.b));
  SDL_SetTextureAlphaMod(texture, Channel(color.a));
  float kx = ScaleX(m), ky = ScaleY(m);
  if (AxisAligned(m)) {
    // Whole pixels: a texture made at the drawn size is then copied one to one.
    Vec2 topLeft = m.Apply({local.x, local.y + local.height});
    // The size is taken from the rounded edges, so two rectangles that share an edge meet without
    // a gap or an overlap.
    Vec2 bottomRight = m.Apply({local.x + local.width, local.y});
    SDL_Rect dst{static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y)), 0, 0};
    dst.w = static_cast<int>(std::lround(bottomRight.x)) - dst.x;
    dst.h = static_cast<int>(std::lround(bottomRight.y)) - dst.y;
    int tw = 0, th = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    // Rounding edges can miss the texture's size by one, and scaling by one pixel would blur it.
    // Left 10.4 with width 20.2 gives edges 10 and 31, so 21, while the texture is 20 wide; 20 is
    // used.
    if (std::abs(dst.w - tw) <= 1) dst.w = tw;
    if (std::abs(dst.h - th) <= 1) dst.h = th;
    SDL_RenderCopy(_renderer, texture, nullptr, &dst);
    return;
  }
  Vec2 center = m.Apply(local.Center());
  float w = local.width * kx, h = local.height * ky;
  SDL_FRect dst{center.x - w / 2, center.y - h / 2, w, h};
  // SDL turns clockwise in degrees around the centre of dst, which fits an angle measured in
  // pixels with y down.
  double angle = std::atan2(m.b, m.a) * 180.0 / std::numbers::pi;
  // Pixels run y down, so an ordinary transform has a negative determinant; a positive one mirrors.
  float det = m.a * m.d - m.b * m.c;
  // The angle follows the x axis, so the mirror is put on the y axis. An x scale of -1 gives 180
  // degrees plus a vertical flip, which together mirror sideways.
  SDL_RenderCopyExF(_renderer, texture, nullptr, &dst, angle, nullptr, det > 0 ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
}

void SdlRenderer::FillQuad(Rect local, const Affine2& m, Color color) {
  SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
  if (AxisAligned(m)) {
    Vec2 topLeft = m.Apply({local.x, local.y + local.height});
    // The minus makes the height positive, since d is negative here.
    SDL_FRect r{topLeft.x, topLeft.y, local.width * m.a, local.height * -m.d};
    SDL_SetRenderDrawColor(_renderer, Channel(color.r), Channel(color.g), Channel(color.b), Channel(color.a));
    SDL_RenderFillRectF(_renderer, &r);
    return;
  }
  // The corners go round the outline, so the two triangles below share the diagonal from corner 0
  // to corner 2.
  SDL_Vertex v[4] = {Vertex(m.Apply(local.Min()), color, 0, 0),
                     Vertex(m.Apply({local.x + local.width, local.y}), color, 0, 0),
                     Vertex(m.Apply(local.Max()), color, 0, 0),
                     Vertex(m.Apply({local.x, local.y + local.height}), color, 0, 0)};
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(_renderer, nullptr, v, 4, indices, 6);
}

// Builds the visible part as a polygon in unit coordinates, then maps each point both to pixels
// and into the texture, so the picture is cut and not squeezed.
void SdlRenderer::DrawFilled(SDL_Texture* texture, const Image& image, Rect local, const Affine2& m, Color color) {
  float fill = Clamp01(image.fillAmount);
  // Points of the visible part in the picture's unit square (u right, v up).
  std::vector<Vec2> polygon;
  bool fan = false;
  switch (image.fillMethod) {
    case Image::FillMethod::Horizontal: {
      // Origin 1 fills from the right: a fill of 0.25 shows u from 0.75 to 1.
      float u0 = image.fillOrigin == 1 ? 1 - fill : 0, u1 = image.fillOrigin == 1 ? 1 : fill;
      polygon = {{u0, 0}, {u1, 0}, {u1, 1}, {u0, 1}};
      break;
    }
    case Image::FillMethod::Vertical: {
      // As v runs up here, origin 1 fills from the top.
      float v0 = image.fillOrigin == 1 ? 1 - fill : 0, v1 = image.fillOrigin == 1 ? 1 : fill;
      polygon = {{0, v0}, {1, v0}, {1, v1}, {0, v1}};
      break;
    }
    case Image::FillMethod::Radial360: {
      // From the origin (0 top, 1 right, 2 bottom, 3 left), clockwise by fill x 360 degrees, as a
      // fan from the centre through the square's boundary (its corners included).
      fan = true;
      constexpr float PI = std::numbers::pi_v<float>;
      float start = PI / 2 - (image.fillOrigin % 4) * PI / 2;
      // Angles grow anticlockwise, so a clockwise fill counts down. Half a fill from the top runs
      // from 90 to -90 degrees.
      float end = start - fill * 2 * PI;
      auto boundary = [](float angle) {
        float c = std::cos(angle), s = std::sin(angle);
        // Dividing by the larger part pushes the point from the circle out to the square: 45
        // degrees gives (1, 1). It cannot be zero, as sine and cosine never vanish together.
        float k = std::max(std::fabs(c), std::fabs(s));
        return Vec2{0.5f + 0.5f * c / k, 0.5f + 0.5f * s / k};
      };
      polygon.push_back({0.5f, 0.5f});
      polygon.push_back(boundary(start));
      // Corner angles (odd multiples of 45 degrees) strictly between start and end, going down.
      float corner = std::floor((start - PI / 4) / (PI / 2)) * (PI / 2) + PI / 4;
      if (corner >= start - 1e-6f) corner -= PI / 2;
      // Without the corners the fan would cut straight across them. Half a fill from the top adds
      // 45 and -45 degrees, the two right-hand corners.
      for (; corner > end + 1e-6f; corner -= PI / 2) polygon.push_back(boundary(corner));
      polygon.push_back(boundary(end));
      break;
    }
  }
  std::vector<SDL_Vertex> vertices;
  for (Vec2 p : polygon) {
    Vec2 at{local.x + p.x * local.width, local.y + p.y * local.height};
    // Texture rows run downwards, so v is turned over.
    vertices.push_back(Vertex(m.Apply(at), color, p.x, 1 - p.y));
  }
  std::vector<int> indices;
  if (fan) {
    // Each triangle joins the centre with two neighbouring boundary points; the five points of a
    // half fill give three triangles.
    for (size_t i = 1; i + 1 < vertices.size(); ++i) indices.insert(indices.end(), {0, int(i), int(i + 1)});
  } else {
    indices = {0, 1, 2, 0, 2, 3};
  }
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  SDL_RenderGeometry(_renderer, texture, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                     static_cast<int>(indices.size()));
}

// A font that cannot be opened is stored as null, so its error is logged once for each weight and
// size. Opened fonts are kept until the destructor.
TTF_Font* SdlRenderer::Font(bool bold, int pixelSize) {
  auto key = std::make_pair(bold, pixelSize);
  if (auto it = _fonts.find(key); it != _fonts.end()) return it->second;
  TTF_Font* font = nullptr;
  if (_ttfInitialised) {
    std::filesystem::path file = _fontDir / (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
    font = TTF_OpenFont(file.string().c_str(), pixelSize);
    if (!font) Log::Error("Text: cannot open font " + file.string() + ": " + TTF_GetError());
  }
  _fonts.emplace(key, font);
  return font;
}

void SdlRenderer::DrawText(const Text& text, const GameObject* object, const Affine2& m, float alpha) {
  if (text.text.empty()) return;
  Color color = text.color;
  color.a *= alpha;
  if (color.a <= 0.002f) return;
  Rect local = Layout::LocalRect(object);
  float kx = ScaleX(m), ky = ScaleY(m);
  // The glyphs are made at the final pixel size instead of being enlarged: font size 24 at scale 2
  // is rendered at 48.
  int pixelSize = std::max(1, static_cast<int>(std::lround(text.fontSize * ky)));
  int boxW = static_cast<int>(std::lround(local.width * kx));
  int boxH = static_cast<int>(std::lround(local.height * ky));
  // Zero tells SDL_ttf to break only at newlines, so a wrapped text in an empty box uses 1
  // instead.
  int wrapWidth = text.wrap ? std::max(1, boxW) : 0;
  int column = AlignColumn(text.alignment);
  // The box decides the size found by best fit, so it joins the key. A box of 300 by 50 gives
  // 4,915,250.
  int fitKey = text.bestFit ? boxW * 16384 + boxH : 0;
  // Weight and column are packed into the low bits. The column matters because the lines of a
  // wrapped text are aligned inside the picture itself.
  std::string key = Key('T', text.text, pixelSize * 4 + (text.bold ? 1 : 0), wrapWidth, fitKey * 4 + column);

  CachedTexture* texture = Texture(key, [&]() -> SDL_Surface* {
    int minSize = std::max(1, static_cast<int>(std::lround(text.minFontSize * ky)));
    // Starts at the wanted size and shrinks until the text fits or the minimum is reached; without
    // best fit the first result is taken.
    for (int size = pixelSize;; ) {
      TTF_Font* font = Font(text.bold, size);
      if (!font) return nullptr;
      // Fonts are shared between texts, so the alignment left by an earlier one has to be
      // replaced.
      TTF_SetFontWrappedAlign(font, column == 0 ? TTF_WRAPPED_ALIGN_LEFT
                                    : column == 1 ? TTF_WRAPPED_ALIGN_CENTER
                                                  : TTF_WRAPPED_ALIGN_RIGHT);
      // Rendered in white and coloured by DrawTexture, so a change of colour or alpha reuses the
      // texture.
      SDL_Surface* surface =
          TTF_RenderUTF8_Blended_Wrapped(font, text.text.c_str(), SDL_Color{255, 255, 255, 255}, wrapWidth);
      ++_textRenders;
      // A failed render counts as fitting, which ends the loop with null. One pixel over is
      // allowed for rounding.
      bool fits = !surface || (surface->w <= boxW + 1 && surface->h <= boxH + 1);
      if (!text.bestFit || fits || size <= minSize) return surface;
      SDL_FreeSurface(surface);
      // Steps of about 8 percent keep the number of renders low, as in 48, 44, 40. The size drops
      // by at least one and stops at the minimum, so the loop ends.
      size = std::max(minSize, std::min(size - 1, static_cast<int>(size * 0.92f)));
    }
  });
  if (!texture) return;

  // Turns the texture's pixels back into local units, so that DrawTexture, which scales them up
  // again, copies the picture one to one.
  float w = texture->width / kx, h = texture->height / ky;
  int row = AlignRow(text.alignment);
  float x = column == 0 ? local.x : column == 1 ? local.x + (local.width - w) / 2 : local.x + local.width - w;
  // With y up, the upper row hangs from the rectangle's top edge. A text taller than its box then
  // runs out below it, and a centred one runs out equally on both sides.
  float y = row == 0 ? local.y + local.height - h : row == 1 ? local.y + (local.height - h) / 2 : local.y;
  DrawTexture(texture->texture, {x, y, w, h}, m, color);
}

}  // namespace fourinarow
