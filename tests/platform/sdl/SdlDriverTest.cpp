// The window driver's event pump: mouse and touch reach the widgets as clicks, typed text reaches the
// focused field, Escape is the back key when it is let go, focus and minimising pause the app, and
// closing the window runs the pause and quit callbacks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Input.h"
#include "platform/sdl/SdlDriver.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/EventSystem.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

class LifeRecorder : public Component {
 public:
  std::vector<std::string> calls;

 protected:
  void OnApplicationPause(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
  void OnApplicationQuit() override { calls.push_back("quit"); }
};

class SdlDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<SdlDriver>> created = SdlDriver::Create({});
    ASSERT_TRUE(created.ok()) << created.status().message();
    driver = std::move(*created);
    driver->onPause = [this](bool paused) { pauses.push_back(paused); };
    engine.emplace();
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->rect().StretchToParent();
    canvas->AddComponent<CanvasScaler>();
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    // A button over the left half of the screen.
    GameObject* left = GameObject::Create("Left", canvas);
    left->rect().anchorMin = {0, 0};
    left->rect().anchorMax = {0.5f, 1};
    left->rect().sizeDelta = {0, 0};
    left->AddComponent<Image>();
    left->AddComponent<Button>()->onClick.AddListener([this] { ++clicks; });
    // A text field over the right half.
    GameObject* right = GameObject::Create("Right", canvas);
    right->rect().anchorMin = {0.5f, 0};
    right->rect().anchorMax = {1, 1};
    right->rect().sizeDelta = {0, 0};
    right->AddComponent<Image>();
    field = right->AddComponent<InputField>();
    recorder = GameObject::Create("Recorder")->AddComponent<LifeRecorder>();
    engine->Step(1.0f / 60);
  }
  void TearDown() override {
    engine.reset();
    driver.reset();
  }

  Uint32 WindowId() const { return SDL_GetWindowID(driver->window()); }
  void Mouse(Uint32 type, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = WindowId();
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  void Finger(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = 77;
    e.tfinger.x = x;
    e.tfinger.y = y;
    SDL_PushEvent(&e);
  }
  void Window(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WindowId();
    e.window.event = event;
    SDL_PushEvent(&e);
  }
  void Key(Uint32 type, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = WindowId();
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  }

  std::unique_ptr<SdlDriver> driver;
  std::optional<Engine> engine;
  LifeRecorder* recorder = nullptr;
  InputField* field = nullptr;
  int clicks = 0;
  std::vector<bool> pauses;
};

TEST_F(SdlDriverTest, MouseAndTouchBecomeClicksOnceEach) {
  Mouse(SDL_MOUSEBUTTONDOWN, 100, 480);
  Mouse(SDL_MOUSEBUTTONUP, 100, 480);
  driver->PollEvents(*engine);
  EXPECT_EQ(clicks, 1);

  // A finger, and the mouse events SDL makes up from it, count once.
  Finger(SDL_FINGERDOWN, 0.2f, 0.5f);
  Mouse(SDL_MOUSEBUTTONDOWN, 108, 480, SDL_TOUCH_MOUSEID);
  Finger(SDL_FINGERUP, 0.2f, 0.5f);
  Mouse(SDL_MOUSEBUTTONUP, 108, 480, SDL_TOUCH_MOUSEID);
  driver->PollEvents(*engine);
  EXPECT_EQ(clicks, 2);

  // Pressed on the button, released over the other half: no click.
  Mouse(SDL_MOUSEBUTTONDOWN, 100, 480);
  Mouse(SDL_MOUSEBUTTONUP, 400, 480);
  driver->PollEvents(*engine);
  EXPECT_EQ(clicks, 2);
}

TEST_F(SdlDriverTest, TypedTextGoesToTheFocusedFieldAndEscapeActsWhenLetGo) {
  Mouse(SDL_MOUSEBUTTONDOWN, 400, 300);
  Mouse(SDL_MOUSEBUTTONUP, 400, 300);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = WindowId();
  SDL_strlcpy(text.text.text, "Annie", sizeof(text.text.text));
  SDL_PushEvent(&text);
  Key(SDL_KEYDOWN, SDLK_BACKSPACE);
  Key(SDL_KEYUP, SDLK_BACKSPACE);
  driver->PollEvents(*engine);
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(field->text, "Anni");

  Key(SDL_KEYDOWN, SDLK_ESCAPE);
  driver->PollEvents(*engine);
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape)) << "not while held";
  Key(SDL_KEYUP, SDLK_ESCAPE);
  Key(SDL_KEYDOWN, SDLK_LEFT);
  driver->PollEvents(*engine);
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Left));
  engine->Step(1.0f / 60);
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape)) << "one frame only";
}

TEST_F(SdlDriverTest, LosingFocusPausesAndClosingTheWindowPausesThenQuits) {
  Window(SDL_WINDOWEVENT_FOCUS_LOST);
  Window(SDL_WINDOWEVENT_MINIMIZED);  // already paused: once
  driver->PollEvents(*engine);
  EXPECT_TRUE(engine->applicationPaused());
  Window(SDL_WINDOWEVENT_RESTORED);
  driver->PollEvents(*engine);
  EXPECT_FALSE(engine->applicationPaused());
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pause", "resume"}));

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  driver->PollEvents(*engine);
  EXPECT_TRUE(engine->quitRequested());
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pause", "resume", "pause", "quit"}));
  EXPECT_EQ(pauses, (std::vector<bool>{true, false, true}));
}

// A resize draws at once: the callback runs during the poll, with the screen facts and the output
// already at the new size, on every size change (there and back); the window never gets smaller
// than the interface fits in.
TEST_F(SdlDriverTest, EveryResizeCallsBackAtTheNewSizeAndTheWindowKeepsAMinimum) {
  std::vector<std::string> seen;
  driver->onResized = [&] {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(driver->renderer(), &w, &h);
    seen.push_back(std::to_string(Device::screenWidth()) + "x" + std::to_string(Device::screenHeight()) + " " +
                   std::to_string(w) + "x" + std::to_string(h));
  };
  const std::pair<int, int> sizes[] = {{1200, 700}, {540, 960}};
  for (auto [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    seen.clear();
    SDL_SetWindowSize(driver->window(), width, height);
    driver->PollEvents(*engine);
    std::string expected = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_FALSE(seen.empty()) << "no callback for the resize";
    EXPECT_EQ(seen.back(), expected + " " + expected);
  }
  SDL_SetWindowSize(driver->window(), 100, 100);
  int w = 0, h = 0;
  SDL_GetWindowSize(driver->window(), &w, &h);
  EXPECT_EQ(w, SdlDriverOptions::MIN_WIDTH);
  EXPECT_EQ(h, SdlDriverOptions::MIN_HEIGHT);
}

// The renderer strings of GL drivers that draw on the processor are told apart from those of
// graphics cards, including a card's Mesa driver that names the LLVM it compiles shaders with.
TEST(SdlDriverGlTest, OnlyRenderersThatDrawOnTheProcessorCountAsSuch) {
  struct Case {
    const char* glRenderer;
    bool cpu;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
      {"Software Rasterizer", true},
      {"GDI Generic", true},
      {"Apple Software Renderer", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) UHD Graphics 620)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glRenderer);
    EXPECT_EQ(SdlDriver::DrawsOnTheCpu(c.glRenderer), c.cpu);
  }
}

}  // namespace
}  // namespace fourinarow
