// Tween: the list of live tweens and its per-frame step.
//
// The tweens live in one list owned by this file, keyed by id for the handles. The list is stepped
// from the engine's Tweens hook, which is registered with the engine on first use. A new engine
// (each test makes its own) drops the tweens of the old one and gets the hook again.
#include "platform/tween/Tween.h"

#include <cassert>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Engine.h"
#include "platform/ProcessState.h"
#include "platform/RectTransform.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

// Completion slack for the sum of frame times (seconds).
constexpr double END_EPSILON = 1e-6;

// The kind decides what Begin reads from the owner and what Apply writes to it. Float and Vector
// touch no object and report through callbacks only.
enum class Kind { Float, Vector, Move, MoveLocal, Path, Alpha, Scale };

struct TweenState {
  TweenId id = 0;
  Kind kind = Kind::Float;
  Ref<GameObject> owner;
  // Tells a tween made without an owner, which runs on its own, from one whose owner has since
  // been destroyed and which must stop.
  bool hasOwner = false;
  // Scalar kinds store their number in both components and read back x, so all kinds except Path
  // share one interpolation.
  Vec2 from, to;
  bool fromSet = false;
  std::array<Vec2, 4> path{};
  PathSpace pathSpace = PathSpace::Local;
  Vec2 pathOrigin;
  double duration = 0;
  double delay = 0;
  double elapsed = 0;  // stepped time since creation, delay included
  Ease ease = Ease::Linear;
  AnimationCurve curve;
  bool useCurve = false;
  int pingPong = 0;  // round trips; -1 for ever
  bool ignoreTimeScale = false;
  bool paused = false;
  bool begun = false;
  // Set by Remove. A dead state is already out of byId but stays in the list until StepAll erases
  // it.
  bool dead = false;
  uint64_t createdInPass = 0;  // 0: made between frames
  Ref<CanvasGroup> alphaGroup;  // the alpha tween's target: a group, or else a graphic
  Ref<Graphic> alphaGraphic;
  std::function<void()> onStart;
  std::function<void(float)> onUpdateFloat;
  std::function<void(Vec2)> onUpdateVector;
  std::function<void()> onComplete;
};

struct Registry {
  // Held by pointer so that a state keeps its address when a callback adds tweens and the vector
  // grows; byId and the running step both hold raw pointers to it.
  std::vector<std::unique_ptr<TweenState>> tweens;  // creation order
  std::unordered_map<TweenId, TweenState*> byId;     // the active ones
  TweenId nextId = 1;
  Engine* engine = nullptr;
  std::weak_ptr<int> hookToken;  // expires when the engine that holds the hook is gone
  bool stepping = false;
};

// A function-local static is built on first call, so it is ready even for code that runs during
// static initialisation.
Registry& R() {
  static Registry registry;
  return registry;
}

// Drops every tween and the engine they ran on; tween ids keep counting up.
const ProcessState::Registrar gTweenState{"Tweens", StateLayer::ENGINE, StateScope::Run, [] {
                                            Registry& r = R();
                                            r.tweens.clear();
                                            r.byId.clear();
                                            r.engine = nullptr;
                                            r.hookToken.reset();
                                          }};

void StepAll(float deltaTime);

// Forgets the tweens of an engine that no longer exists. Returns whether an engine is current.
bool Sync() {
  Registry& r = R();
  Engine* current = Engine::instance();
  // Comparing addresses is not enough, because a new engine may be allocated where the old one
  // stood. The token, which the old engine's hook kept alive, has expired by then.
  if (r.engine && (r.engine != current || r.hookToken.expired())) {
    r.tweens.clear();
    r.byId.clear();
    r.engine = nullptr;
    r.hookToken.reset();
  }
  return current != nullptr;
}

// Callers must have had true from Sync, which guarantees a current engine. A set r.engine means
// the hook is already in place, so it is not added twice.
void EnsureHook() {
  Registry& r = R();
  if (r.engine) return;
  r.engine = Engine::instance();
  auto token = std::make_shared<int>(0);
  r.hookToken = token;
  // The lambda's copy of the token is the one that lasts; the local one ends with this function.
  // The token therefore lives as long as the hook does.
  r.engine->AddHook(FramePhase::Tweens, [token](float deltaTime) { StepAll(deltaTime); });
}

// Syncing first means an id from a former engine finds nothing. Handles and setters get null for
// finished or killed tweens and quietly do nothing.
TweenState* Find(TweenId id) {
  if (!Sync()) return nullptr;
  auto it = R().byId.find(id);
  return it == R().byId.end() ? nullptr : it->second;
}

// Walks up the parents, since an object under a parent that is about to be destroyed goes with it.
bool PendingDestroy(const GameObject* object) {
  for (const GameObject* o = object; o; o = o->parent())
    if (o->isPendingDestroy()) return true;
  return false;
}

bool OwnerGone(const TweenState& t) {
  if (!t.hasOwner) return false;
  GameObject* o = t.owner.get();
  return !o || PendingDestroy(o);
}

// Only marks the state and drops it from the lookup; it does not free it, as a callback may be
// running from this very state. The early return makes a second kill harmless.
void Remove(TweenState& t) {
  if (t.dead) return;
  t.dead = true;
  R().byId.erase(t.id);
}

// Still worth continuing after a callback: not killed, owner not destroyed.
bool StillLive(TweenState& t) {
  if (t.dead) return false;
  if (OwnerGone(t)) {
    Remove(t);
    return false;
  }
  return true;
}

// Returns an empty descriptor when there is no engine, on which the chained setters have no tween
// to change. Otherwise it registers the state under a fresh id and leaves the start value to Begin
// unless fromSet is true.
TweenDescr Create(Kind kind, GameObject* owner, Vec2 from, Vec2 to, float seconds, bool fromSet) {
  if (!Sync()) return TweenDescr();
  EnsureHook();
  Registry& r = R();
  auto t = std::make_unique<TweenState>();
  t->id = r.nextId++;
  t->kind = kind;
  t->owner = owner;
  t->hasOwner = owner != nullptr;
  t->from = from;
  t->to = to;
  t->fromSet = fromSet;
  // Negative durations become 0, which Advance completes on its first active step.
  t->duration = std::max(0.0f, seconds);
  // Remembers the pass so that StepAll skips a tween made earlier in the same frame, which would
  // otherwise be charged for time before it existed.
  t->createdInPass = r.engine->inFrame() ? r.engine->currentPass() : 0;
  TweenId id = t->id;
  r.byId[id] = t.get();
  r.tweens.push_back(std::move(t));
  return TweenDescr(id);
}

// Also records which component Apply will write to, a CanvasGroup being preferred over a Graphic.
// With neither, it returns 0 and Apply changes nothing.
float CurrentAlpha(TweenState& t, GameObject* object) {
  if (auto* group = object->GetComponent<CanvasGroup>()) {
    t.alphaGroup = group;
    return group->alpha;
  }
  if (auto* graphic = object->GetComponent<Graphic>()) {
    t.alphaGraphic = graphic;
    return graphic->color.a;
  }
  return 0;
}

// Runs once, after the delay and before onStart, so a delayed move starts from where the object is
// at that moment and not from where it was at creation.
void Begin(TweenState& t) {
  GameObject* object = t.owner.get();
  if (!object) return;
  switch (t.kind) {
    case Kind::Float:
    case Kind::Vector:
      break;
    case Kind::Move:
      if (!t.fromSet) t.from = Layout::WorldPosition(object);
      break;
    case Kind::MoveLocal:
      if (!t.fromSet) t.from = Layout::LocalPosition(object);
      break;
    case Kind::Path:
      // A relative path is offset by the object's position at the start: from (10,0), a path point
      // (5,5) becomes (15,5).
      t.pathOrigin = t.pathSpace == PathSpace::Relative ? Layout::LocalPosition(object) : Vec2{};
      break;
    case Kind::Alpha: {
      // Called even when the start value was given, because it is also what finds the component to
      // fade.
      float current = CurrentAlpha(t, object);
      if (!t.fromSet) t.from = {current, current};
      break;
    }
    case Kind::Scale:
      if (!t.fromSet) t.from = object->rect().localScale;
      break;
  }
}

// Cubic Bezier: the curve starts at p[0] and ends at p[3], while the two inner points pull on it.
// At s = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
Vec2 Bezier(const std::array<Vec2, 4>& p, float s) {
  float u = 1 - s;
  return p[0] * (u * u * u) + p[1] * (3 * u * u * s) + p[2] * (3 * u * s * s) + p[3] * (s * s * s);
}

float Eased(const TweenState& t, float fraction) {
  if (!t.useCurve) return EaseValue(t.ease, fraction);
  if (t.curve.empty()) return fraction;
  // Stretches the curve's own time range over the tween: with keys from 0 to 2, fraction 0.25 is
  // evaluated at 0.5. An empty curve counts as linear.
  float span = t.curve.endTime() - t.curve.startTime();
  return t.curve.Evaluate(t.curve.startTime() + span * fraction);
}

// The value at `fraction` of the way, exact at both ends.
Vec2 ValueAt(const TweenState& t, float fraction) {
  // The end points are returned directly to avoid rounding in the interpolation, but only when the
  // easing really gives 0 or 1 there. A custom curve that ends at 0.8 goes on to the interpolation
  // and stops short of the target.
  float e = Eased(t, fraction);
  if (t.kind == Kind::Path) {
    if (fraction >= 1 && e == 1) return t.path[3] + t.pathOrigin;
    if (fraction <= 0 && e == 0) return t.path[0] + t.pathOrigin;
    return Bezier(t.path, e) + t.pathOrigin;
  }
  if (fraction >= 1 && e == 1) return t.to;
  if (fraction <= 0 && e == 0) return t.from;
  return Vec2::Lerp(t.from, t.to, e);
}

void Apply(TweenState& t, Vec2 value) {
  GameObject* object = t.owner.get();
  switch (t.kind) {
    case Kind::Float:
    case Kind::Vector:
      return;
    case Kind::Move:
      Layout::SetWorldPosition(object, value);
      return;
    case Kind::MoveLocal:
    case Kind::Path:
      Layout::SetLocalPosition(object, value);
      return;
    case Kind::Alpha:
      if (CanvasGroup* group = t.alphaGroup.get()) {
        group->alpha = value.x;
      } else if (Graphic* graphic = t.alphaGraphic.get()) {
        graphic->color.a = value.x;
      }
      return;
    case Kind::Scale:
      object->rect().localScale = value;
      return;
  }
}

// One step of a tween whose elapsed time has just advanced.
void Advance(TweenState& t) {
  // Elapsed time includes the delay, so what a frame runs past the delay counts towards the tween:
  // delay 0.1 and elapsed 0.116 give a progress of 0.016.
  double progress = t.elapsed - t.delay;
  if (progress < 0) return;
  if (!t.begun) {
    t.begun = true;
    Begin(t);
    if (t.onStart) {
      t.onStart();
      if (!StillLive(t)) return;
    }
  }

  double duration = t.duration;
  bool done = false;
  float fraction = 1;
  if (t.pingPong == 0) {
    // The slack also protects the division: a duration of 0 is already done here, so only a
    // positive duration reaches the quotient.
    done = progress >= duration - END_EPSILON;
    fraction = done ? 1.0f : static_cast<float>(progress / duration);
  } else if (t.pingPong > 0 && progress >= 2.0 * t.pingPong * duration - END_EPSILON) {
    done = true;
    // A finite ping-pong ends where it began. One round trip of a 2 second tween completes at 4
    // seconds, back at fraction 0.
    fraction = 0;
  } else if (duration > END_EPSILON) {
    double period = 2 * duration;
    // Position within the current round trip, rising in the first half and falling in the second.
    // With a duration of 2, progress 7 gives cycle 3 and fraction 2 - 1.5 = 0.5. Endless loops
    // stay in this branch, and an endless one with no duration keeps fraction 1.
    double cycle = progress - std::floor(progress / period) * period;
    fraction = static_cast<float>(cycle < duration ? cycle / duration : 2 - cycle / duration);
  }

  Vec2 value = ValueAt(t, fraction);
  // Applied before the callbacks, so an update callback sees the object already at its new value.
  Apply(t, value);
  bool floatKind = t.kind == Kind::Float || t.kind == Kind::Alpha;
  if (t.onUpdateFloat) {
    // Vector kinds have no single number to report, so this callback gets their eased fraction
    // instead. If it kills the tween, the rest of the step is skipped, onComplete included.
    t.onUpdateFloat(floatKind ? value.x : Eased(t, fraction));
    if (!StillLive(t)) return;
  }
  if (!floatKind && t.onUpdateVector) {
    t.onUpdateVector(value);
    if (!StillLive(t)) return;
  }
  if (done) {
    // Removed before onComplete runs, so inside that callback the tween's own handle already
    // reports it as inactive.
    Remove(t);
    // NOTE: the state stays allocated until the end of the step, so calling from it is safe even
    // when the callback kills tweens or destroys this one's owner.
    if (t.onComplete) t.onComplete();
  }
}

void StepAll(float deltaTime) {
  Registry& r = R();
  if (!r.engine || r.engine != Engine::instance()) return;
  // A nested step would erase dead states that the outer walk may still be using.
  assert(!r.stepping && "tweens stepped from inside a tween callback");
  r.stepping = true;
  uint64_t pass = r.engine->currentPass();
  float unscaled = Time::unscaledDeltaTime();
  // NOTE: callbacks may append tweens (they wait for the next frame) and kill any tween; states are
  // only freed below, after the walk.
  size_t count = r.tweens.size();
  for (size_t i = 0; i < count; ++i) {
    TweenState* t = r.tweens[i].get();
    if (!StillLive(*t)) continue;  // also frees paused tweens whose owner has gone
    if (t->paused || t->createdInPass == pass) continue;
    // Skipped tweens gain no elapsed time, so a paused one resumes where it stopped, without a
    // jump.
    t->elapsed += t->ignoreTimeScale ? unscaled : deltaTime;
    Advance(*t);
  }
  std::erase_if(r.tweens, [](const std::unique_ptr<TweenState>& t) { return t->dead; });
  r.stepping = false;
}

}  // namespace

// --- TweenHandle ---------------------------------------------------------------------------------

bool TweenHandle::IsActive() const {
  TweenState* t = Find(_id);
  // Checks the owner as well, so a tween whose owner has gone is reported inactive, and removed,
  // without waiting for the next step.
  return t && StillLive(*t);
}

bool TweenHandle::IsPaused() const {
  TweenState* t = Find(_id);
  return t && t->paused;
}

void TweenHandle::Pause() {
  if (TweenState* t = Find(_id)) t->paused = true;
}

void TweenHandle::Resume() {
  if (TweenState* t = Find(_id)) t->paused = false;
}

void TweenHandle::Kill() {
  if (TweenState* t = Find(_id)) Remove(*t);
}

// --- TweenDescr ----------------------------------------------------------------------------------

TweenDescr& TweenDescr::SetEase(Ease ease) {
  if (TweenState* t = Find(_id)) {
    t->ease = ease;
    // Returns to the named formula; whichever SetEase overload was called last decides.
    t->useCurve = false;
  }
  return *this;
}

TweenDescr& TweenDescr::SetEase(AnimationCurve curve) {
  if (TweenState* t = Find(_id)) {
    t->curve = std::move(curve);
    t->useCurve = true;
  }
  return *this;
}

TweenDescr& TweenDescr::SetDelay(float seconds) {
  if (TweenState* t = Find(_id)) t->delay = std::max(0.0f, seconds);
  return *this;
}

TweenDescr& TweenDescr::SetOnStart(std::function<void()> callback) {
  if (TweenState* t = Find(_id)) t->onStart = std::move(callback);
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdate(std::function<void(float)> callback) {
  if (TweenState* t = Find(_id)) t->onUpdateFloat = std::move(callback);
  return *this;
}

TweenDescr& TweenDescr::SetOnUpdate(std::function<void(Vec2)> callback) {
  if (TweenState* t = Find(_id)) t->onUpdateVector = std::move(callback);
  return *this;
}

TweenDescr& TweenDescr::SetOnComplete(std::function<void()> callback) {
  if (TweenState* t = Find(_id)) t->onComplete = std::move(callback);
  return *this;
}

TweenDescr& TweenDescr::SetLoopPingPong(int count) {
  // Any negative count is stored as -1 and loops until killed; 0 means a plain one-way run.
  if (TweenState* t = Find(_id)) t->pingPong = count < 0 ? -1 : count;
  return *this;
}

TweenDescr& TweenDescr::SetIgnoreTimeScale(bool ignore) {
  if (TweenState* t = Find(_id)) t->ignoreTimeScale = ignore;
  return *this;
}

// Fills both components, which suits Alpha as well as a uniform Scale.
TweenDescr& TweenDescr::SetFrom(float value) { return SetFrom(Vec2{value, value}); }

TweenDescr& TweenDescr::SetFrom(Vec2 value) {
  if (TweenState* t = Find(_id)) {
    t->from = value;
    // Stops Begin from replacing the value with the object's current one, so it has to be set
    // before the first active step. A path tween reads its points and ignores it.
    t->fromSet = true;
  }
  return *this;
}

// --- Tween ---------------------------------------------------------------------------------------

TweenDescr Tween::Value(GameObject* owner, float from, float to, float seconds) {
  // The start value is known, so fromSet is true; the movement, alpha and scale factories pass
  // false and let Begin read it from the object.
  return Create(Kind::Float, owner, {from, from}, {to, to}, seconds, true);
}

TweenDescr Tween::Value(GameObject* owner, Vec2 from, Vec2 to, float seconds) {
  return Create(Kind::Vector, owner, from, to, seconds, true);
}

TweenDescr Tween::Move(GameObject* object, Vec2 to, float seconds) {
  assert(object);
  return Create(Kind::Move, object, {}, to, seconds, false);
}

TweenDescr Tween::MoveLocal(GameObject* object, Vec2 to, float seconds) {
  assert(object);
  return Create(Kind::MoveLocal, object, {}, to, seconds, false);
}

TweenDescr Tween::MovePath(GameObject* object, const std::array<Vec2, 4>& points, float seconds, PathSpace space) {
  assert(object);
  TweenDescr d = Create(Kind::Path, object, points[0], points[3], seconds, true);
  // Create has no parameter for the points, so they are filled in here, before any step can run.
  // Without an engine the lookup gives null and this is skipped.
  if (TweenState* t = Find(d.id())) {
    t->path = points;
    t->pathSpace = space;
  }
  return d;
}

TweenDescr Tween::Alpha(GameObject* object, float to, float seconds) {
  assert(object);
  return Create(Kind::Alpha, object, {}, {to, to}, seconds, false);
}

TweenDescr Tween::Scale(GameObject* object, Vec2 to, float seconds) {
  assert(object);
  return Create(Kind::Scale, object, {}, to, seconds, false);
}

void Tween::Cancel(GameObject* object) {
  if (!object || !Sync()) return;
  // Walking the list while removing works because Remove leaves the list itself alone. Cancelled
  // tweens do not get their onComplete.
  for (auto& t : R().tweens)
    if (!t->dead && t->hasOwner && t->owner.get() == object) Remove(*t);
}

bool Tween::IsTweening(GameObject* object) {
  if (!object || !Sync()) return false;
  // Paused tweens and those still in their delay count too. Dead states are skipped because they
  // may remain listed until the next step.
  for (auto& t : R().tweens)
    if (!t->dead && t->hasOwner && t->owner.get() == object && !OwnerGone(*t)) return true;
  return false;
}

size_t Tween::ActiveCount() {
  if (!Sync()) return 0;
  size_t n = 0;
  for (auto& t : R().tweens)
    if (!t->dead && !OwnerGone(*t)) ++n;
  return n;
}

}  // namespace fourinarow
