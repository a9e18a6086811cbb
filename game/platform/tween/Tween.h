// Tween: values that change over time, stepped once per frame by the engine.
//
//   Tween::Value(gameObject(), 0.0f, 1.0f, 0.25f)
//       .SetOnStart([this] { panel->SetActive(true); })
//       .SetOnUpdate([this](float a) { group->alpha = a; })
//       .SetOnComplete([this] { tweening = false; });
//   TweenHandle pulse = Tween::Scale(label, {1.2f, 1.2f}, 0.5f).SetLoopPingPong();
//   pulse.Pause();  ...  pulse.Resume();
//   Tween::Move(chip, target, 0.54f).SetEase(fallCurve).SetOnComplete([this] { Landed(); });
//
// Semantics:
// - Every tween belongs to an owner object (for Move, Scale, Alpha and the paths: the object they
//   change). When the owner is destroyed the tween dies with it silently: no further callbacks.
//   Tweens run on inactive objects too (a fade-in starts on a hidden panel).
// - Tweens advance in the engine's Tweens phase of each frame, in game time (or real time with
//   SetIgnoreTimeScale). A tween never takes a step inside the call that creates it: one made
//   between frames takes its first step in the next frame; one made during a frame (including from
//   another tween's callback) waits for the following frame.
// - On the first step after the delay the tween begins: the start value is read from the target
//   (unless SetFrom gave one), then OnStart runs. Each step applies the value and runs OnUpdate.
//   When the duration has passed the value is exactly `to`, and OnComplete runs in that same step.
// - A ping-pong tween goes from -> to -> from -> ... ; one round trip is a loop. With a count it
//   completes back at `from` after that many round trips; with -1 it never completes.
// - Kill stops a tween without OnComplete. A paused tween keeps its state and time until resumed.
// - Callbacks may create, pause and kill tweens and destroy objects. Handles look tweens up by id,
//   so a handle to a finished or killed tween is harmless: it reads as inactive and does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/tween/AnimationCurve.h"
#include "platform/tween/Easing.h"

namespace fourinarow {

using TweenId = uint64_t;

// A weak handle to one tween. Default-constructed handles refer to nothing.
class TweenHandle {
 public:
  TweenHandle() = default;
  explicit TweenHandle(TweenId id) : _id(id) {}

  TweenId id() const { return _id; }
  // True from creation until it completes, is killed, or its owner is destroyed (paused counts).
  bool IsActive() const;
  bool IsPaused() const;
  void Pause();
  void Resume();
  // Stops the tween where it is; OnComplete does not run.
  void Kill();
  explicit operator bool() const { return IsActive(); }

 protected:
  TweenId _id = 0;
};

// Where the points of a MovePath are.
enum class PathSpace {
  // Local positions in the parent's space.
  Local,
  // Offsets from the object's local position at the moment the tween begins.
  Relative,
};

// The fluent description a Tween operation returns. Each setter changes the live tween and returns
// the description; on a tween that is no longer active the setters do nothing.
class TweenDescr : public TweenHandle {
 public:
  TweenDescr() = default;
  explicit TweenDescr(TweenId id) : TweenHandle(id) {}

  TweenDescr& SetEase(Ease ease);
  // The curve is sampled across its own time span, from its first to its last key.
  TweenDescr& SetEase(AnimationCurve curve);
  // Seconds before the tween begins (OnStart, start value read).
  TweenDescr& SetDelay(float seconds);
  TweenDescr& SetOnStart(std::function<void()> callback);
  TweenDescr& SetOnBegin(std::function<void()> callback) { return SetOnStart(std::move(callback)); }
  // The current value: the tweened float of a float tween (Value, Alpha); on a 2D tween the eased
  // fraction of the way from `from` to `to`.
  TweenDescr& SetOnUpdate(std::function<void(float)> callback);
  // The current 2D value (Value of a Vec2, Move, MoveLocal, MovePath, Scale).
  TweenDescr& SetOnUpdate(std::function<void(Vec2)> callback);
  TweenDescr& SetOnComplete(std::function<void()> callback);
  // Round trips from -> to -> from; -1 loops for ever, 0 plays one pass (the default).
  TweenDescr& SetLoopPingPong(int count = -1);
  // Advance in real (unscaled) seconds.
  TweenDescr& SetIgnoreTimeScale(bool ignore);
  // Starts from this value instead of the target's value when the tween begins.
  TweenDescr& SetFrom(float value);
  TweenDescr& SetFrom(Vec2 value);
};

class Tween {
 public:
  // A float from `from` to `to`; read it in OnUpdate(float). `owner` may be null (no owner).
  static TweenDescr Value(GameObject* owner, float from, float to, float seconds);
  // A 2D value; read it in OnUpdate(Vec2).
  static TweenDescr Value(GameObject* owner, Vec2 from, Vec2 to, float seconds);
  // The object's world (canvas) position, its pivot, to `to`.
  static TweenDescr Move(GameObject* object, Vec2 to, float seconds);
  // The object's local position (its pivot in the parent's space) to `to`.
  static TweenDescr MoveLocal(GameObject* object, Vec2 to, float seconds);
  // The object's local position along one cubic Bezier: points[0] is the start, points[1] and
  // points[2] the two control handles (the path does not pass through them), points[3] the end.
  // The ease shapes the progress along the curve's parameter. The object is not turned.
  static TweenDescr MovePath(GameObject* object, const std::array<Vec2, 4>& points, float seconds,
                             PathSpace space = PathSpace::Local);
  // The opacity of the object's CanvasGroup, or else of its Graphic's colour (Image, Text).
  static TweenDescr Alpha(GameObject* object, float to, float seconds);
  // The object's local scale.
  static TweenDescr Scale(GameObject* object, Vec2 to, float seconds);

  // Kills every tween owned by `object` (no OnComplete).
  static void Cancel(GameObject* object);
  // True when `object` owns an active tween (paused ones count).
  static bool IsTweening(GameObject* object);
  static void Cancel(TweenId id) { TweenHandle(id).Kill(); }

  // Number of active tweens.
  static size_t ActiveCount();
};

}  // namespace fourinarow
