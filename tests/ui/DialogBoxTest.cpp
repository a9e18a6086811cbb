// The dialog overlay on the virtual clock: one dialog at a time, answers and cancels, kept and
// auto-closing dialogs, the loading layer replacing the dialog and back, and toasts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../services/RecordingAudio.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/store/KeyValueStore.h"
#include "platform/widgets/Widgets.h"
#include "services/SoundManager.h"
#include "state/PlayerPreference.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// Drives the dialog overlay through its static calls and checks what is shown and what is answered
// as the engine's clock is moved by hand. Each test asks for a dialog, loading layer or toast,
// advances the clock to just before or just after an expected moment, and then looks at the
// panels, the alpha values and the recorded answers. Step moves by a single frame and Advance by a
// span of seconds, and the margins around the 0.5 s fades leave room for the extra frame. Nothing
// happens between these calls except what a request, press or close does at once.
constexpr float FRAME = 1.0f / 60;

// One call of a dialog's callback. The defaulted comparison lets a test check the whole list of
// answers, including their order and number.
struct Answer {
  bool response;
  bool didCancel;
  bool operator==(const Answer&) const = default;
};

// Builds a DialogBox afresh for each test, with an in-memory store and a recording audio device,
// so neither preferences nor sound counts carry over.
class DialogBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeyValueStore::SetShared(&store);
    PlayerPreference::SetIsSFXEnabled(true);
    AudioDevice::SetCurrent(&audio);
    GameObject::Create("SoundManager")->AddComponent<SoundManager>();
    GameObject* facade = GameObject::Create("DialogBox");
    facade->rect().StretchToParent();
    facade->AddComponent<DialogBox>();
    // The message box is fetched through mInst right after AddComponent, so the component must
    // have registered itself and be able to supply its box before the first step.
    box = DialogBox::mInst->messageBox();
    engine.Step(FRAME);
  }
  // Members are destroyed in reverse order, so the store and the audio device would go before the
  // engine. Destroying the objects here lets them end while both still exist.
  void TearDown() override { engine.DestroyAll(); }

  // The callback appends to the fixture's list through `this`, so several dialogs may share it and
  // their answers line up in the order they came.
  DialogBox::Callback Record() {
    return [this](bool response, bool didCancel) { answers.push_back({response, didCancel}); };
  }
  // A null pointer counts as not shown. The check covers the whole chain of parents, so an active
  // button inside a hidden panel is not shown either.
  static bool Shown(const Component* c) { return c && c->gameObject()->activeInHierarchy(); }
  static bool Shown(const GameObject* o) { return o && o->activeInHierarchy(); }
  template <typename T>
  static bool Shown(const Ref<T>& ref) {
    return Shown(ref.get());
  }
  // Invokes the click handlers directly, without pointer input. The button must be active, which
  // also holds for presses during a fade-out; a failed assertion leaves only this helper, and the
  // test goes on.
  static void Press(const Ref<Button>& button) {
    ASSERT_TRUE(button->gameObject()->activeInHierarchy());
    button->onClick.Invoke();
  }

  Engine engine;
  KeyValueStore store = KeyValueStore::InMemory();
  testing::RecordingAudio audio;
  Dialog* box = nullptr;
  std::vector<Answer> answers;
};

TEST_F(DialogBoxTest, AOneButtonDialogFadesInAndAnswersAfterItsFadeOut) {
  DialogBox::Show("Alert", "Player name should contain \n atleast 4 letters", "OK", Record());
  EXPECT_TRUE(DialogBox::showingDialog());
  // The title is turned to upper case, while the body and the button text are kept as given.
  EXPECT_EQ(box->title->text, "ALERT");
  EXPECT_EQ(box->body->text, "Player name should contain \n atleast 4 letters") << "case and line breaks kept";
  EXPECT_EQ(box->okButtonText->text, "OK");
  EXPECT_FALSE(Shown(box->dialogPanel)) << "appears on the fade's first step";

  engine.Step(FRAME);
  EXPECT_TRUE(Shown(box->dialogPanel));
  EXPECT_TRUE(Shown(box->okButton));
  EXPECT_FALSE(Shown(box->yesButton));
  EXPECT_FALSE(Shown(box->noButton));
  EXPECT_FALSE(Shown(box->cancelButton));
  // With the frame stepped above this is about 0.42 s into the 0.5 s fade; the next 0.15 s brings
  // it to about 0.57 s, past the end.
  engine.Advance(0.4);
  EXPECT_LT(box->dialogCanvasGroup->alpha, 1.0f);
  engine.Advance(0.15);
  EXPECT_FLOAT_EQ(box->dialogCanvasGroup->alpha, 1.0f) << "0.5 s fade";

  Press(box->okButton);
  // The fade-out is bracketed in the same way: 0.45 s is too early for the answer and 0.55 s is
  // late enough.
  engine.Advance(0.45);
  EXPECT_TRUE(answers.empty()) << "the answer waits for the fade-out";
  EXPECT_TRUE(DialogBox::showingDialog());
  engine.Advance(0.1);
  EXPECT_EQ(answers, (std::vector<Answer>{{true, false}}));
  EXPECT_FALSE(DialogBox::showingDialog());
  EXPECT_FALSE(Shown(box->dialogPanel));
}

TEST_F(DialogBoxTest, TwoButtonAnswersAndTheCancelButton) {
  struct Case {
    const char* name;
    bool showCancel;
    int press;  // 0 yes, 1 no, 2 the cancel button
    Answer expected;
    double answeredBy;  // seconds after the press
  };
  // Yes and no answer after the fade-out, the cancel button at the press itself, so its case
  // allows no time at all.
  const Case cases[] = {
      {"yes", false, 0, {true, false}, 0.55},
      {"no", false, 1, {false, false}, 0.55},
      {"cancel button", true, 2, {false, true}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    DialogBox::ForceCloseDialogWithCancelCallback();
    // The forced close may itself report a cancel to an open dialog's callback, so the list is
    // emptied again before the case begins.
    answers.clear();
    DialogBox::Show("Quit Game", "Are you sure you \nwant to quit the game?", "Quit", "Cancel", Record(), false,
                    c.showCancel);
    // No step has run since the request: the panel of a two-button dialog is active immediately,
    // unlike that of the one-button dialog in the test above.
    EXPECT_TRUE(Shown(box->dialogPanel)) << "a question shows at once";
    EXPECT_EQ(Shown(box->cancelButton), c.showCancel);
    EXPECT_FALSE(Shown(box->okButton));
    EXPECT_EQ(box->yesButtonText->text, "Quit");
    EXPECT_EQ(box->noButtonText->text, "Cancel");
    engine.Advance(0.6);
    Press(c.press == 0 ? box->yesButton : c.press == 1 ? box->noButton : box->cancelButton);
    if (c.answeredBy > 0) {
      EXPECT_TRUE(answers.empty());
      engine.Advance(c.answeredBy);
    }
    EXPECT_EQ(answers, std::vector<Answer>{c.expected});
    // For the cancel button this lets the fade-out that follows the answer finish; for all cases
    // it gives a second answer the time to appear, which the size check would catch.
    engine.Advance(0.6);
    EXPECT_FALSE(DialogBox::showingDialog());
    EXPECT_EQ(answers.size(), 1u);
  }
}

TEST_F(DialogBoxTest, ARequestWhileADialogIsShownIsDroppedButStillHeard) {
  DialogBox::Show("Alert", "first", "OK", Record());
  engine.Advance(0.6);
  // Taken after the first dialog has opened, so only the sounds of the two dropped requests are
  // counted: three slides and one tap between them.
  int slides = audio.OneShotsOf("FX/Slide"), taps = audio.OneShotsOf("FX/ButtonTap");
  std::vector<Answer> dropped;
  DialogBox::Show("Alert", "second", "OK", [&](bool r, bool c) { dropped.push_back({r, c}); });
  DialogBox::Show("Leave?", "third", "Yes", "No", [&](bool r, bool c) { dropped.push_back({r, c}); });
  EXPECT_EQ(box->body->text, "first");
  EXPECT_EQ(audio.OneShotsOf("FX/Slide"), slides + 3);
  EXPECT_EQ(audio.OneShotsOf("FX/ButtonTap"), taps + 1);

  // The fade-out after a cancel still counts as shown.
  DialogBox::CloseDialogWithCancelCallback();
  // The first dialog has already been answered but is still fading, so this request is dropped too
  // and its callback is never called.
  DialogBox::Show("Alert", "fourth", "OK", [&](bool r, bool c) { dropped.push_back({r, c}); });
  engine.Advance(1.0);
  engine.Advance(1.0);
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(answers, (std::vector<Answer>{{false, true}}));
}

TEST_F(DialogBoxTest, AutoClosingDialogsHaveNoButtonAndCancelThemselves) {
  for (float delay : {2.0f, 0.75f}) {
    SCOPED_TRACE(delay);
    answers.clear();
    DialogBox::Show("Info", "closing by itself", "OK", Record(), false, true, delay);
    engine.Step(FRAME);
    EXPECT_FALSE(Shown(box->okButton));
    // For a delay of 2 s the clock stands at about 1.92 s here and at about 2.07 s after the next
    // advance. The cancel is thus reported when the delay ends, and the fade-out follows it.
    engine.Advance(delay - 0.1);
    EXPECT_TRUE(answers.empty());
    engine.Advance(0.15);
    EXPECT_EQ(answers, (std::vector<Answer>{{false, true}}));
    engine.Advance(0.6);
    EXPECT_FALSE(DialogBox::showingDialog());
  }
}

TEST_F(DialogBoxTest, AKeptDialogAnswersEveryPressAndResistsCancelling) {
  // The last argument makes the dialog a kept one. A press then answers at once and leaves it
  // open, so two presses give two answers.
  DialogBox::Show("Update", "A new version is available", "Update", Record(), false, false, 2.0f, true);
  engine.Advance(0.6);
  Press(box->okButton);
  Press(box->okButton);
  EXPECT_EQ(answers, (std::vector<Answer>{{true, false}, {true, false}})) << "at once, without hiding";
  // An ordinary cancel must neither close a kept dialog nor answer it; the forced close below does
  // both without any time passing.
  DialogBox::CloseDialogWithCancelCallback();
  engine.Advance(1.0);
  EXPECT_TRUE(DialogBox::showingDialog());
  EXPECT_TRUE(Shown(box->dialogPanel));

  DialogBox::ForceCloseDialogWithCancelCallback();
  EXPECT_FALSE(DialogBox::showingDialog());
  EXPECT_FALSE(Shown(box->dialogPanel));
  EXPECT_EQ(answers.back(), (Answer{false, true}));
}

TEST_F(DialogBoxTest, TheLoadingLayerAndTheDialogReplaceEachOther) {
  DialogBox::Show("Alert", "about to be replaced", "OK", Record());
  engine.Advance(0.6);
  DialogBox::ShowLoadingScreen("Connecting...", false, false, true);
  EXPECT_FALSE(DialogBox::showingDialog());
  EXPECT_FALSE(Shown(box->dialogPanel)) << "gone at once";
  EXPECT_TRUE(DialogBox::showingLoadingScreen());
  engine.Step(FRAME);
  EXPECT_TRUE(Shown(box->loadingScreen));
  EXPECT_TRUE(Shown(box->loadingWheel));
  EXPECT_FALSE(Shown(box->cancelLoadingButton)) << "never offered";

  // The layer is already up, so this call must replace its text and leave the wheel on, although
  // its flags differ from the first call's.
  DialogBox::ShowLoadingScreen("Searching for opponent. Please wait...", false, true);
  EXPECT_EQ(box->loadingText->text, "Searching for opponent. Please wait...");
  EXPECT_TRUE(Shown(box->loadingWheel)) << "only the text changes";
  engine.Advance(0.6);
  EXPECT_FLOAT_EQ(box->loadingCanvasGroup->alpha, 1.0f);

  for (bool twoButtons : {false, true}) {
    SCOPED_TRACE(twoButtons ? "question" : "message");
    // In the second round this closes the message left open by the first, and its callback records
    // a cancel.
    DialogBox::ForceCloseDialogWithCancelCallback();
    DialogBox::ShowLoadingScreen("Joining...");
    engine.Advance(0.6);
    if (twoButtons) {
      DialogBox::Show("Leave?", "Leave the room?", "Yes", "No", Record());
    } else {
      DialogBox::Show("Alert", "Room not found", "OK", Record());
    }
    EXPECT_TRUE(DialogBox::showingDialog());
    EXPECT_FALSE(DialogBox::showingLoadingScreen());
    EXPECT_FALSE(Shown(box->loadingScreen));
    engine.Advance(0.6);
    EXPECT_TRUE(Shown(box->dialogPanel));
    EXPECT_FALSE(Shown(box->loadingScreen));
  }
  // No button is pressed in this test, so the answers can hold cancels from forced closes but no
  // {true, false}.
  EXPECT_TRUE(answers.empty() || answers.back() == (Answer{false, true}));
  EXPECT_EQ(std::count(answers.begin(), answers.end(), Answer{true, false}), 0)
      << "the dialog the loading layer removed never answered";
}

TEST_F(DialogBoxTest, TheLoadingLayerFadesOutAndAQuickReturnKeepsIt) {
  DialogBox::ShowLoadingScreen("Connecting...");
  engine.Advance(0.6);
  DialogBox::HideLoadingScreen();
  EXPECT_FALSE(DialogBox::showingLoadingScreen());
  engine.Advance(0.3);
  EXPECT_TRUE(Shown(box->loadingScreen)) << "fading out";
  // A reading below 0.7 after 0.3 s shows that the layer really fades instead of staying solid
  // until it disappears.
  EXPECT_LT(box->loadingCanvasGroup->alpha, 0.7f);
  engine.Advance(0.3);
  EXPECT_FALSE(Shown(box->loadingScreen));

  // Hidden and shown again within one fade: the old fade-out must not take the new layer away.
  DialogBox::ShowLoadingScreen("Connecting...");
  engine.Advance(0.6);
  DialogBox::HideLoadingScreen();
  engine.Advance(0.1);
  DialogBox::ShowLoadingScreen("Searching for opponent. Please wait...");
  // Long enough for the first fade-out to have ended, since the one above was over within 0.6 s.
  // If it were still running it would have hidden the layer by now.
  engine.Advance(1.5);
  EXPECT_TRUE(DialogBox::showingLoadingScreen());
  EXPECT_TRUE(Shown(box->loadingScreen));
  EXPECT_FLOAT_EQ(box->loadingCanvasGroup->alpha, 1.0f);
}

TEST_F(DialogBoxTest, DialogsAskedForFromAnAnswer) {
  struct Case {
    const char* name;
    int how;  // 0: the OK button, 1: a cancel with its fade, 2: a forced cancel
    bool nextShown;
  };
  // What decides is whether the old dialog still counts as shown when its callback runs. A press
  // answers after the fade-out and a forced cancel after closing, so the next request is accepted.
  // An ordinary cancel answers at the start of its fade-out, when the request is still dropped.
  const Case cases[] = {
      {"after a press the next dialog shows", 0, true},
      {"during a cancel's fade-out the next one is dropped", 1, false},
      {"after a forced cancel the next one shows", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogBox::ForceCloseDialogWithCancelCallback();
    engine.Advance(0.6);
    answers.clear();
    // The second request is made from inside the first one's callback, so the box must cope with
    // being called again while it delivers an answer.
    DialogBox::Show("Alert", "first", "OK", [this](bool, bool) { DialogBox::Show("Alert", "next", "OK", Record()); });
    engine.Advance(0.6);
    if (c.how == 0) Press(box->okButton);
    if (c.how == 1) DialogBox::CloseDialogWithCancelCallback();
    if (c.how == 2) DialogBox::ForceCloseDialogWithCancelCallback();
    // Covers a 0.5 s fade-out followed by a 0.5 s fade-in, with some margin.
    engine.Advance(1.2);
    EXPECT_EQ(DialogBox::showingDialog(), c.nextShown);
    EXPECT_EQ(Shown(box->dialogPanel), c.nextShown);
    if (c.nextShown) {
      EXPECT_EQ(box->body->text, "next");
    }
  }
}

// The cancel is answered at once, so the loading layer appears while the dialog is still fading.
// The end of that fade must hide the dialog alone.
TEST_F(DialogBoxTest, ALoadingLayerShownFromACancelOutlivesTheDialogsFadeOut) {
  DialogBox::Show("Alert", "Join a private game?", "OK", [](bool, bool cancelled) {
    if (cancelled) DialogBox::ShowLoadingScreen("Connecting...");
  });
  engine.Advance(0.6);
  DialogBox::CloseDialogWithCancelCallback();
  engine.Advance(1.0);
  EXPECT_TRUE(DialogBox::showingLoadingScreen());
  EXPECT_TRUE(Shown(box->loadingScreen));
}

TEST_F(DialogBoxTest, PressingTwiceDuringTheFadeOutAnswersOnce) {
  DialogBox::Show("Leave?", "Leave the room?", "Yes", "No", Record());
  engine.Advance(0.6);
  Press(box->yesButton);
  engine.Advance(0.1);
  // The first press has fixed the answer, yet the no button is still active during the fade.
  // Neither this press nor the cancel after it may change the answer or add another.
  Press(box->noButton);
  DialogBox::CloseDialogWithCancelCallback();
  engine.Advance(1.0);
  EXPECT_EQ(answers, (std::vector<Answer>{{true, false}}));
}

TEST_F(DialogBoxTest, ToastsShowForTheirDurationFromTheRequestAndRestartOnReplacement) {
  DialogBox::ShowToastMessage("Cancelled Online Activity");
  engine.Step(FRAME);
  EXPECT_TRUE(Shown(box->toastScreen));
  EXPECT_EQ(box->toastText->text, "Cancelled Online Activity");
  // The clock stands at about 2.92 s here, at 3.12 s after the next advance, inside the fade, and
  // at 3.62 s after the last, past its end at 3.5 s.
  engine.Advance(2.9);
  EXPECT_FLOAT_EQ(box->toastCanvasGroup->alpha, 1.0f) << "visible for 3 s from the request";
  engine.Advance(0.2);
  EXPECT_LT(box->toastCanvasGroup->alpha, 1.0f) << "fading out";
  engine.Advance(0.5);
  EXPECT_FALSE(Shown(box->toastScreen)) << "gone 0.5 s later";

  DialogBox::ShowToastMessage("first");
  engine.Advance(1.0);
  DialogBox::ShowToastMessage("second");
  EXPECT_EQ(box->toastText->text, "second");
  engine.Advance(2.9);  // 3.9 s after the first: its hide would have run by now
  EXPECT_TRUE(Shown(box->toastScreen));
  EXPECT_FLOAT_EQ(box->toastCanvasGroup->alpha, 1.0f);
  // Now 3.6 s after the second request, so the replacement got its full 3 s and its fade.
  engine.Advance(0.7);
  EXPECT_FALSE(Shown(box->toastScreen));

  // A new toast while the last one fades out stays for its own time.
  DialogBox::ShowToastMessage("first");
  // Inside the first toast's fade, which runs from 3 s to 3.5 s. The look 1 s later comes after
  // that fade would have ended, so it must have been stopped and the alpha restored.
  engine.Advance(3.2);
  DialogBox::ShowToastMessage("second");
  engine.Advance(1.0);
  EXPECT_TRUE(Shown(box->toastScreen));
  EXPECT_FLOAT_EQ(box->toastCanvasGroup->alpha, 1.0f);
  engine.Advance(2.6);
  EXPECT_FALSE(Shown(box->toastScreen));

  // With a duration of 1 s the toast is still up at 0.6 s and gone at 1.6 s, while the dialog
  // opened over it stays.
  DialogBox::ShowToastMessage("toasts and dialogs are independent", 1.0f);
  DialogBox::Show("Alert", "over a toast", "OK", Record());
  engine.Advance(0.6);
  EXPECT_TRUE(Shown(box->toastScreen));
  EXPECT_TRUE(Shown(box->dialogPanel));
  engine.Advance(1.0);
  EXPECT_FALSE(Shown(box->toastScreen));
  EXPECT_TRUE(Shown(box->dialogPanel));
}

TEST_F(DialogBoxTest, ATemplateWithoutADialogIsReportedOnceAndEverythingStaysQuiet) {
  // Removes the facade SetUp made, so that a new one can be given its own template. `box` belonged
  // to the old one and must not be used from here on.
  engine.DestroyAll();
  std::vector<std::string> errors;
  Log::SetSink([&](LogLevel level, std::string_view line) {
    if (level == LogLevel::Error) errors.emplace_back(line);
  });
  GameObject* facade = GameObject::Create("DialogBox");
  auto* dialogs = facade->AddComponent<DialogBox>();
  int built = 0;
  // Set before the first request, because the overlay is built when it is first needed. The object
  // it returns carries no Dialog.
  dialogs->dialogTemplate = [&](GameObject* parent) {
    ++built;
    return GameObject::Create("NotAnOverlay", parent);
  };
  DialogBox::Show("Alert", "nobody hears this", "OK", Record());
  DialogBox::ShowLoadingScreen("Connecting...");
  DialogBox::ShowToastMessage("hello");
  engine.Step(FRAME);
  EXPECT_FALSE(DialogBox::showingDialog());
  EXPECT_FALSE(DialogBox::showingLoadingScreen());
  // Three requests lead to one build and one error, so the failure is remembered and not tried
  // again for each call. The useless object is also gone from the facade after the step.
  EXPECT_EQ(built, 1);
  EXPECT_EQ(errors, std::vector<std::string>{"No message box found"});
  EXPECT_EQ(facade->childCount(), 0u);

  engine.DestroyAll();
  // Destroying the facade clears the static pointer, and the calls below must then do nothing,
  // neither crash nor reach a callback.
  EXPECT_EQ(DialogBox::mInst, nullptr);
  DialogBox::Show("Alert", "no facade", "OK", Record());
  DialogBox::ShowLoadingScreen("Connecting...");
  DialogBox::ShowToastMessage("hello");
  DialogBox::ForceCloseDialogWithCancelCallback();
  EXPECT_FALSE(DialogBox::showingDialog());
  EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace fourinarow
