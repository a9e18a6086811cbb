// ToastPlacement: the toast's height, clear of the buttons that take taps and the pieces in sight
// that a player reads.
#include "ui/ToastPlacement.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/RectTransform.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/EventSystem.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

// The canvas rectangle around an object's rectangle (its scale and rotation included).
Rect WorldBounds(const GameObject* object) {
  Rect local = Layout::LocalRect(object);
  Affine2 toWorld = Layout::LocalToWorld(object);
  Vec2 corners[4] = {toWorld.Apply(local.Min()), toWorld.Apply({local.x + local.width, local.y}), toWorld.Apply(local.Max()),
                     toWorld.Apply({local.x, local.y + local.height})};
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (Vec2 c : corners) {
    x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Overlap(const Rect& a, const Rect& b, float margin) {
  return a.x < b.x + b.width + margin && b.x < a.x + a.width + margin && a.y < b.y + b.height + margin &&
         b.y < a.y + a.height + margin;
}

bool IsAncestorOrSelf(const GameObject* ancestor, const GameObject* object) {
  for (const GameObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

// The active buttons and kept-clear pieces under `node`, in drawing order.
void CollectObstacles(GameObject* node, std::vector<std::pair<GameObject*, bool>>& out) {
  if (!node->activeSelf() || node->isPendingDestroy()) return;
  if (auto* button = node->GetComponent<Button>(); button && button->isActiveAndEnabled())
    out.push_back({node, false});
  else if (auto* piece = node->GetComponent<ToastKeepClear>(); piece && piece->isActiveAndEnabled())
    out.push_back({node, true});
  for (GameObject* child : node->children()) CollectObstacles(child, out);
}

}  // namespace

void ToastPlacement::Awake() {
  _spotX = rect().anchoredPosition.x;
  _spotWidth = rect().sizeDelta.x;
  _spotY = rect().anchoredPosition.y;
  _spotScale = rect().localScale;
}

Rect ToastPlacement::ToastRect() const { return WorldBounds(gameObject()); }

std::vector<ToastPlacement::Candidate> ToastPlacement::Obstacles() const {
  std::vector<Candidate> found;
  Engine* engine = Engine::instance();
  if (!engine) return found;
  std::vector<std::pair<GameObject*, bool>> objects;
  for (GameObject* root : engine->roots()) CollectObstacles(root, objects);
  const Rect canvas = Layout::CanvasRect();
  for (const auto& [object, keepClear] : objects) {
    if (IsAncestorOrSelf(gameObject(), object)) continue;
    Rect bounds = WorldBounds(object);
    if (bounds.width <= 0 || bounds.height <= 0) continue;
    // A backdrop that closes its window on a tap anywhere is no button to keep clear of.
    if (bounds.width >= canvas.width && bounds.height >= canvas.height) continue;
    found.push_back({bounds, object, keepClear});
  }
  return found;
}

bool ToastPlacement::Counts(Candidate& obstacle) const {
  if (obstacle.counts < 0) {
    EventSystem* events = EventSystem::current;
    GameObject* hit = events ? events->Raycast(CanvasScaler::CanvasToScreen(obstacle.bounds.Center())) : nullptr;
    if (!obstacle.keepClear) {
      // A button under a window's or a dialog's backdrop takes no taps: what a tap at its centre
      // reaches is something else.
      obstacle.counts = !events || (hit && IsAncestorOrSelf(obstacle.object, hit)) ? 1 : 0;
    } else {
      // A piece is out of sight under a backdrop that covers the canvas (a window's, a dialog's,
      // the loading layer's); whatever else lies at its centre (the board, a card) leaves it in
      // sight.
      const Rect canvas = Layout::CanvasRect();
      const Rect under = hit ? WorldBounds(hit) : Rect{};
      obstacle.counts = hit && under.width >= canvas.width && under.height >= canvas.height ? 0 : 1;
    }
  }
  return obstacle.counts == 1;
}

std::vector<Rect> ToastPlacement::TappableButtons() const {
  std::vector<Rect> rects;
  for (Candidate& obstacle : Obstacles())
    if (!obstacle.keepClear && Counts(obstacle)) rects.push_back(obstacle.bounds);
  return rects;
}

void ToastPlacement::Place() {
  GameObject* parent = gameObject()->parent();
  if (!parent || !_spotY) return;
  // NOTE: the hit test behind "takes taps" and "in sight" walks the scene, so it runs only for the
  // obstacles a height being tried would cover.
  std::vector<Candidate> obstacles = Obstacles();
  RectTransform& t = rect();
  const Rect area = WorldBounds(parent);
  // Tried at its own width and column first.
  t.localScale = _spotScale;
  t.sizeDelta.x = _spotWidth;
  t.anchoredPosition.x = _spotX;
  const Rect now = ToastRect();
  const float height = now.height;
  // The toast's bottom edge in canvas units for an anchored height, and back.
  const float bottomAtZero = now.y - t.anchoredPosition.y;
  auto rectAt = [&](float anchoredY) { return Rect{now.x, bottomAtZero + anchoredY, now.width, height}; };
  auto fits = [&](float anchoredY) {
    Rect r = rectAt(anchoredY);
    if (r.y < area.y + MARGIN || r.y + r.height > area.y + area.height - MARGIN) return false;
    for (Candidate& b : obstacles)
      if (Overlap(r, b.bounds, MARGIN) && Counts(b)) return false;
    return true;
  };
  // Its own spot, else the nearest height just above or below an obstacle or at an edge.
  float best = *_spotY;
  if (!fits(best)) {
    std::vector<float> candidates = {area.y + MARGIN - bottomAtZero,
                                     area.y + area.height - MARGIN - height - bottomAtZero};
    for (const Candidate& b : obstacles) {
      candidates.push_back(b.bounds.y + b.bounds.height + MARGIN + 0.5f - bottomAtZero);  // just above it
      candidates.push_back(b.bounds.y - MARGIN - 0.5f - height - bottomAtZero);           // just below it
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](float a, float b) { return std::fabs(a - *_spotY) < std::fabs(b - *_spotY); });
    bool found = false;
    for (float y : candidates) {
      if (!fits(y)) continue;
      best = y;
      found = true;
      break;
    }
    // No height is free across the whole width (the game screen of a phone, a window as tall as a
    // landscape canvas): narrower, in the widest free stretch at its own height (between the hint
    // and undo buttons), else beside everything.
    if (!found && (PlaceInGap(obstacles, area, rectAt(*_spotY)) || PlaceInGap(obstacles, area, area))) return;
  }
  t.anchoredPosition = {_spotX, best};
}

bool ToastPlacement::PlaceInGap(std::vector<Candidate>& obstacles, const Rect& area, const Rect& band) {
  // The stretches of the band's width that the obstacles overlapping it vertically leave free.
  std::vector<std::pair<float, float>> blocked;
  for (Candidate& b : obstacles) {
    const bool crosses = b.bounds.y < band.y + band.height + MARGIN && band.y < b.bounds.y + b.bounds.height + MARGIN;
    if (crosses && Counts(b)) blocked.push_back({b.bounds.x - MARGIN, b.bounds.x + b.bounds.width + MARGIN});
  }
  std::sort(blocked.begin(), blocked.end());
  float from = area.x + MARGIN, widestFrom = 0, widest = 0;
  auto consider = [&](float to) {
    if (to - from > widest) widest = to - from, widestFrom = from;
  };
  for (const auto& [left, right] : blocked) {
    consider(std::min(left, area.x + area.width - MARGIN));
    from = std::max(from, right);
  }
  consider(area.x + area.width - MARGIN);
  RectTransform& t = rect();
  const float fullWidth = _spotWidth * std::fabs(_spotScale.x);
  if (widest < MIN_WIDTH || fullWidth <= 0) return false;
  const float width = std::min(widest, fullWidth);
  t.sizeDelta.x = width / std::fabs(_spotScale.x);
  t.anchoredPosition = {widestFrom + widest / 2 - (area.x + area.width / 2), *_spotY};
  return true;
}

}  // namespace fourinarow
