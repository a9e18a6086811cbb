// The version gate's reading of the document, on a bare engine with recording screens: which
// documents show which dialog, what a press and the back key do, and that a document of the wrong
// shape leaves the game alone with one log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "services/GameRedirectSystem.h"

namespace fourinarow {
namespace {

// Replaces the dialogs and the URL opener with recorders. Each dialog becomes one string of its
// kind and texts joined by bars, and its callback is kept so that a test can press the button
// later.
class RedirectTest : public ::testing::Test {
 public:  // the tables' lambdas use the fixture
  void SetUp() override {
    redirect = GameObject::Create("Redirect")->AddComponent<GameRedirectSystem>();
    redirect->screens.showKeptDialog = [this](const std::string& title, const std::string& body,
                                              const std::string& button, std::function<void()> onPress) {
      shown.push_back("kept|" + title + "|" + body + "|" + button);
      press = [onPress] { onPress(); };
    };
    redirect->screens.showQuestion = [this](const std::string& title, const std::string& body, const std::string& yes,
                                            const std::string& no, std::function<void(bool, bool)> answer) {
      shown.push_back("question|" + title + "|" + body + "|" + yes + "|" + no);
      // The parameter hides the member of the same name, hence the this->.
      this->answer = std::move(answer);
    };
    redirect->screens.openURL = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    Log::SetLevel(LogLevel::Warning);
    // The view is copied into a string, since the text behind it need not outlive the call. The
    // tests count these lines, so the level is set to Warning to keep lesser messages out.
    Log::SetSink([this](LogLevel, std::string_view line) { logged.emplace_back(line); });
  }

  Engine engine;
  GameRedirectSystem* redirect = nullptr;
  std::vector<std::string> shown, opened, logged;
  std::function<void()> press;
  std::function<void(bool, bool)> answer;
};

// A dialog needs both a non-empty target and suspended set to true. With forceupdate true it is
// the kept dialog with one button; false or absent gives the question with "Later". An absent
// message leaves the body empty, and an unknown key is ignored.
TEST_F(RedirectTest, OnlyASuspendedBuildWithATargetShowsADialog) {
  struct Case {
    const char* document;
    const char* shown;  // "" for none
  };
  const Case cases[] = {
      {R"({"targetplaystoreid":"com.example.next","suspended":true,"forceupdate":true,"message":"Get the new game"})",
       "kept|Update Game|Get the new game|Download"},
      {R"({"targetplaystoreid":"com.example.next","suspended":true,"forceupdate":false,"message":"Try it"})",
       "question|Update Game|Try it|Download|Later"},
      {R"({"targetplaystoreid":"com.example.next","suspended":true})", "question|Update Game||Download|Later"},
      {R"({"targetplaystoreid":"","suspended":true,"forceupdate":true,"message":"x"})", ""},
      {R"({"targetplaystoreid":"com.example.next","suspended":false,"forceupdate":true})", ""},
      {R"({"suspended":true,"forceupdate":true})", ""},
      {R"({"targetplaystoreid":"com.example.next","suspended":true,"extra":[1,2]})", "question|Update Game||Download|Later"},
      {R"({})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    shown.clear();
    // The flag is static and a row that showed a dialog leaves it raised, so it is lowered before
    // the next document.
    GameRedirectSystem::showingRedirectDilaog = false;
    redirect->ProcessJson(c.document);
    EXPECT_EQ(shown, std::string(c.shown).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown});
    EXPECT_EQ(GameRedirectSystem::showingRedirectDilaog, !shown.empty());
    // The message part is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(logged.empty()) << logged.front();
  }
}

TEST_F(RedirectTest, ADocumentOfTheWrongShapeLeavesTheGameAloneWithOneLogLine) {
  // Covers text that does not parse, roots that are not objects, and single fields of the wrong
  // type, such as the string "true" or the number 1 for a boolean. The id with an ampersand is a
  // string, but it would add a parameter to the store address, so it is refused too.
  const char* documents[] = {
      "not json at all",
      "[\"targetplaystoreid\", true]",
      "\"suspended\"",
      R"({"targetplaystoreid":"com.example.next","suspended":"true","forceupdate":true})",
      R"({"targetplaystoreid":"com.example.next","suspended":true,"forceupdate":1})",
      R"({"targetplaystoreid":42,"suspended":true})",
      R"({"targetplaystoreid":"com.example.next","suspended":true,"message":{"text":"x"}})",
      R"({"targetplaystoreid":"com.x&id=other","suspended":true,"forceupdate":true})",
      R"({"targetplaystoreid":"com.example.next","suspended":true)",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    logged.clear();
    shown.clear();
    redirect->ProcessJson(document);
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(GameRedirectSystem::showingRedirectDilaog);
    // Several of these documents do hold a proper suspended value of true. One bad field rejects
    // the document as a whole, and nothing of it is taken over.
    EXPECT_FALSE(redirect->suspended);
    EXPECT_EQ(logged.size(), 1u);
  }
}

// The forced dialog has no way out: a press opens the store but leaves the dialog and its flag in
// place, so a second press works like the first.
TEST_F(RedirectTest, TheForcedDialogOpensTheStoreAtEveryPressAndIgnoresTheBackKey) {
  redirect->ProcessJson(R"({"targetplaystoreid":"com.example.next","suspended":true,"forceupdate":true})");
  ASSERT_TRUE(press);
  press();
  press();
  EXPECT_EQ(opened, std::vector<std::string>(2, "https://play.google.com/store/apps/details?id=com.example.next"));
  EXPECT_TRUE(GameRedirectSystem::showingRedirectDilaog);

  Input::PressKey(KeyCode::Escape);
  // Runs a few frames, so that the key press is seen before the flag is checked.
  engine.Advance(0.1, 1.0f / 60);
  EXPECT_TRUE(GameRedirectSystem::showingRedirectDilaog);
  // The desktop has no Android host to launch the target through.
  EXPECT_FALSE(redirect->TryLaunchApplication("com.example.next"));
}

// Each way out of the question lowers the flag, and Download alone opens the store. The answer's
// first argument is the yes button and the second tells a cancel.
TEST_F(RedirectTest, TheOptionalDialogsAnswersAndTheBackKeyClearTheFlag) {
  struct Case {
    const char* name;
    std::function<void(RedirectTest&)> act;
    bool opensStore;
  };
  const Case cases[] = {
      {"Download", [](RedirectTest& t) { t.answer(true, false); }, true},
      {"Later", [](RedirectTest& t) { t.answer(false, false); }, false},
      {"cancel", [](RedirectTest& t) { t.answer(false, true); }, false},
      {"back key",
       [](RedirectTest& t) {
         Input::PressKey(KeyCode::Escape);
         t.engine.Advance(0.1, 1.0f / 60);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    // forceupdate is left out, which gives the question and not the kept dialog. The same
    // component reads the document in each row, and the flag must rise again after the row before
    // lowered it.
    redirect->ProcessJson(R"({"targetplaystoreid":"com.example.next","suspended":true,"message":"m"})");
    ASSERT_TRUE(GameRedirectSystem::showingRedirectDilaog);
    c.act(*this);
    EXPECT_FALSE(GameRedirectSystem::showingRedirectDilaog);
    EXPECT_EQ(opened.size(), c.opensStore ? 1u : 0u);
  }
  EXPECT_FALSE(redirect->TryLaunchApplication("com.example.next"));  // not forced
}

// Two reasons not to start a download: an empty address, which logs one line, and a device
// reported as offline. In both, fetching() is false right after the call.
TEST_F(RedirectTest, WithoutAnAddressOrANetworkNothingIsFetched) {
  redirect->jsonDownloadURL = "";
  redirect->DownloadJSON();
  EXPECT_FALSE(redirect->fetching());
  EXPECT_EQ(logged, std::vector<std::string>{"Redirect URL is empty"});

  redirect->jsonDownloadURL = "http://127.0.0.1:1/v1/redirect";
  // Forces the offline answer whatever the state of the machine that runs the test.
  Device::SetReachabilityOverride(false);
  redirect->DownloadJSON();
  EXPECT_FALSE(redirect->fetching());
  // Hands the answer back to the real device state; left in place, the override would make later
  // tests in the same process look offline.
  Device::SetReachabilityOverride(std::nullopt);
}

}  // namespace
}  // namespace fourinarow
