// Stepping live tweens: the per-frame cost of the tween list inside a real engine frame.
//
//   build/bin/tween_bench --benchmark_min_time=1s
//
// Each frame steps N endless ping-pong tweens spread over N objects (moves, scales, alphas and float
// values with an update callback), the mix a busy screen of the game runs.
#include <benchmark/benchmark.h>


#include "platform/Engine.h"
#include "platform/tween/Tween.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

void BM_StepLiveTweens(benchmark::State& state) {
  Engine engine;
  const int count = static_cast<int>(state.range(0));
  GameObject* root = GameObject::Create("Root");
  float sink = 0;
  for (int i = 0; i < count; ++i) {
    GameObject* o = GameObject::Create("Tweened", root);
    o->AddComponent<Image>();
    float seconds = 0.5f + 0.001f * static_cast<float>(i % 100);
    switch (i % 4) {
      case 0: Tween::MoveLocal(o, {100, 200}, seconds).SetEase(Ease::InOutQuad).SetLoopPingPong(); break;
      case 1: Tween::Scale(o, {1.5f, 1.5f}, seconds).SetEase(Ease::OutBack).SetLoopPingPong(); break;
      case 2: Tween::Alpha(o, 0, seconds).SetLoopPingPong(); break;
      default:
        Tween::Value(o, 0.0f, 1.0f, seconds).SetOnUpdate([&sink](float v) { sink += v; }).SetLoopPingPong();
        break;
    }
  }
  engine.Step(1.0f / 60.0f);  // every tween has begun
  for (auto _ : state) {
    engine.Step(1.0f / 60.0f);
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["tweens"] = static_cast<double>(Tween::ActiveCount());
}
BENCHMARK(BM_StepLiveTweens)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same frame with no tweens: the engine's own cost, to subtract.
void BM_StepEmptyFrameWithObjects(benchmark::State& state) {
  Engine engine;
  GameObject* root = GameObject::Create("Root");
  for (int i = 0; i < 1000; ++i) GameObject::Create("Tweened", root)->AddComponent<Image>();
  for (auto _ : state) engine.Step(1.0f / 60.0f);
}
BENCHMARK(BM_StepEmptyFrameWithObjects)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fourinarow

BENCHMARK_MAIN();
