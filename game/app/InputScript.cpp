// InputScript: scripted player input through SDL's event queue, and the status printer.
#include "app/InputScript.h"

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "board/FourInARow.h"
#include "online/PhotonManager.h"
#include "match/GameManager.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/RectTransform.h"
#include "platform/widgets/Widgets.h"
#include "scene/UIGameSceneController.h"
#include "state/Game.h"
#include "ui/Dialog.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// Plays a text script against the running game and reports on standard output-like streams what
// the screens show. InputScript::Parse checks the whole text and stores commands; Frame, called
// once a frame, starts one command at a time, and Start turns it into batches of SDL events in
// _pending, which later frames send one by one. Waiting commands queue nothing and are tested
// again in each frame until they hold or their deadline passes. The helpers that read labels and
// windows serve both the wait-until conditions and StatusPrinter, so the printed values match what
// a script can wait for.
constexpr double DEFAULT_TIMEOUT = 30.0;
// Number of finger motions in a drag. With the press and the release a drag makes 10 batches, so
// it spans 10 frames after the one that starts it.
constexpr int DRAG_STEPS = 8;

// Builds the error for a fault found while parsing; faults met while the script runs go through
// InputScript::Fail instead.
Status Bad(int line, const std::string& message) {
  return Status(StatusCode::InvalidArgument, "script line " + std::to_string(line) + ": " + message);
}

// Splits a line into words; "double quotes" keep spaces, \" and \\ escape, \n is a line break.
Result<std::vector<std::string>> Words(const std::string& line, int number) {
  // Two flags drive the split: quoted says whether spaces and # are plain text, inWord whether a
  // word has begun. inWord is separate from word being non-empty, so that "" gives an empty word
  // instead of none.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // A backslash takes the next character with it, so \" does not close the quote. Any
      // character other than n stands for itself. Outside quotes a backslash is an ordinary
      // character.
      if (c == '\\' && i + 1 < line.size()) {
        char n = line[++i];
        word += n == 'n' ? '\n' : n;
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      // Quotes may open in the middle of a word: ab"c d" is the single word abc d.
      quoted = inWord = true;
    } else if (c == '#') {
      // Outside quotes # ends the line even directly after a word, so wait 2#pause still gives the
      // words wait and 2; the last word is stored after the loop.
      break;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // The carriage return counts as a space, which lets scripts with Windows line ends parse.
      // inWord keeps runs of spaces from producing empty words.
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return Bad(number, "a quote is not closed");
  if (inWord) words.push_back(word);
  return words;
}

// Accepts 0 to 3600 and demands that the number fill the whole text, so "1.5" passes and "1.5s"
// fails. The range test is written as a negation so that NaN, for which comparisons are false, is
// refused too. On failure out keeps its value.
bool ParseSeconds(const std::string& text, double& out) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(v >= 0 && v <= 3600)) return false;
  out = v;
  return true;
}

// How many words of text a wait-until condition takes: 0 none, 1 one, -1 one that may be left out.
const std::map<std::string, int>& Conditions() {
  static const std::map<std::string, int> conditions = {
      {"screen", 1}, {"window", 1}, {"no-window", 0}, {"dialog", -1}, {"no-dialog", 0}, {"loading", -1}, {"no-loading", 0},
      {"status", 1}, {"my-turn", 0}, {"game-over", 0}, {"toast", 1}, {"opponent", 1}, {"room-code", 0},
      {"file", 1}, {"chat-bubble", 1}, {"challenge", -1}, {"friend", 1}, {"aim", 1}};
  return conditions;
}

// A wait-until command's text and timeout; false when its words do not fit the condition.
bool SplitCondition(const std::vector<std::string>& args, std::string& text, double& timeout) {
  // args[0] is read unchecked: the caller must pass at least the condition's name, which the arity
  // table in Parse ensures for wait-until.
  auto c = Conditions().find(args[0]);
  if (c == Conditions().end()) return false;
  std::vector<std::string> rest(args.begin() + 1, args.end());
  timeout = DEFAULT_TIMEOUT;
  text.clear();
  double seconds = 0;
  // A last word that reads as seconds is first taken as the timeout. So "my-turn 60" waits up to
  // 60 seconds, and "dialog 5" means any dialog within 5 seconds; a dialog titled 5 needs a
  // timeout after it, as in "dialog 5 30".
  bool lastIsTime = !rest.empty() && ParseSeconds(rest.back(), seconds);
  size_t textWords = rest.size() - (lastIsTime ? 1 : 0);
  // "status 5" looks for the text 5 with the default 30 seconds, while "status 5 10" looks for 5
  // within 10 seconds.
  if (c->second == 1 && lastIsTime && textWords == 0) {  // the only word is the text, even if numeric
    lastIsTime = false;
    textWords = 1;
  }
  if (c->second == 0 && textWords != 0) return false;
  if (c->second == 1 && textWords != 1) return false;
  if (c->second == -1 && textWords > 1) return false;
  if (textWords == 1) text = rest[0];
  if (lastIsTime) timeout = seconds;
  return true;
}

// A window side in points: 1 to 16384.
bool ParseSide(const std::string& text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < 1 || v > 16384) return false;
  out = static_cast<int>(v);
  return true;
}

// A number from 0 to 1000 with nothing after it. The limit is no statement about the board:
// whether a column or an avatar exists is checked when the command starts.
bool ParseInt(const std::string& text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < 0 || v > 1000) return false;
  out = static_cast<int>(v);
  return true;
}

// Key names as a script writes them, matched with their case. Parse refuses names that are not
// here, which is why Start can use at() without an exception.
const std::map<std::string, SDL_Keycode>& Keys() {
  static const std::map<std::string, SDL_Keycode> keys = {
      {"Escape", SDLK_ESCAPE}, {"Left", SDLK_LEFT},   {"Right", SDLK_RIGHT},   {"Up", SDLK_UP},
      {"Down", SDLK_DOWN},     {"Return", SDLK_RETURN}, {"Space", SDLK_SPACE}, {"Backspace", SDLK_BACKSPACE},
      {"H", SDLK_h},           {"U", SDLK_u}};
  return keys;
}

// Null when there is no match controller yet or its screens are not a UIGameSceneController, so
// callers test the result before use.
UIGameSceneController* Controller() {
  GameManager* gm = GameManager::instance;
  return gm ? dynamic_cast<UIGameSceneController*>(gm->uiGameSceneController.get()) : nullptr;
}

// The dialog box object that also carries the loading layer and the toasts; null while no
// DialogBox exists.
Dialog* Overlay() { return DialogBox::mInst ? DialogBox::mInst->messageBox() : nullptr; }

// A path may name a root, start with a root's name or be relative to a root: with a root called
// Canvas, "Canvas/Board" and "Board" lead to the same child. The slash in the prefix test keeps a
// root Canvas from claiming "Canvas2/Board". Roots are tried in the engine's order and the first
// hit wins.
GameObject* FindByPath(Engine& engine, const std::string& path) {
  for (GameObject* root : engine.roots()) {
    if (root->name() == path) return root;
    if (path.starts_with(root->name() + "/")) {
      if (GameObject* o = root->Find(path.substr(root->name().size() + 1))) return o;
    }
    if (GameObject* o = root->Find(path)) return o;
  }
  return nullptr;
}

// The view of the top cell of a column: a tap there drops into the column (the lower cells may be
// covered by chips).
GameObject* ColumnView(int column) {
  GameManager* gm = GameManager::instance;
  FourInARow* board = gm ? gm->fourInARow.get() : nullptr;
  if (!board || column < 0 || column >= board->columnCount()) return nullptr;
  // GetCell takes the row as x and the column as y, the reverse of screen order. With six rows the
  // top cell of column 3 is (5, 3).
  FourInARow::Cell* cell =
      board->GetCell(Vec2(static_cast<float>(board->rowCount() - 1), static_cast<float>(column)));
  return cell ? board->GetCellRect(*cell) : nullptr;
}

// The position is in window coordinates and loses its fraction. The buttons value matters for
// motion events alone: the default reports the left button as held, and hover passes 0 so the move
// is not taken for a drag.
void PushMouse(Uint32 type, Vec2 at, Uint32 buttons = SDL_BUTTON_LMASK) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = static_cast<Sint32>(at.x);
    e.motion.y = static_cast<Sint32>(at.y);
    e.motion.state = buttons;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(at.x);
    e.button.y = static_cast<Sint32>(at.y);
  }
  SDL_PushEvent(&e);
}

// SDL reports finger positions as fractions of the window, so the point is divided by the window
// size: x 270 in a 540 wide window becomes 0.5. A zero size gives 0 instead of a division by zero.
// Touch and finger ids stay the same across a drag so its events belong to one finger.
void PushFinger(Uint32 type, Vec2 at, Vec2 windowSize) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = 1;
  e.tfinger.x = windowSize.x > 0 ? at.x / windowSize.x : 0;
  e.tfinger.y = windowSize.y > 0 ? at.y / windowSize.y : 0;
  e.tfinger.pressure = type == SDL_FINGERUP ? 0.0f : 1.0f;
  SDL_PushEvent(&e);
}

void PushKey(Uint32 type, SDL_Keycode key) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

void PushText(const std::string& text) {
  // SDL carries text in pieces of at most 31 bytes; never split a character.
  size_t i = 0;
  while (i < text.size()) {
    // Takes up to 31 bytes and then steps back while the next piece would begin with a UTF-8
    // continuation byte (10xxxxxx). If a two-byte character sits at bytes 30 and 31, the piece
    // shrinks to 30 bytes and the character goes whole into the next one.
    size_t n = std::min<size_t>(text.size() - i, 31);
    while (n > 0 && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) --n;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::memcpy(e.text.text, text.data() + i, n);
    e.text.text[n] = '\0';
    SDL_PushEvent(&e);
    i += n;
  }
}

// A window still sliding in or out does not count as shown, so a script that waits for it finds
// its buttons at their final places.
bool Shown(const UIWindow* w) { return w && w->IsActive() && !w->tweening(); }

// The room code the share-private-game window shows; empty while it is not shown.
std::string SharedRoomCode(UIGameSceneController* controller) {
  // Returns whatever the label holds while the window is open; the room-code condition adds its
  // own test for four characters.
  if (!controller || !controller->shareRoomCodeLabel) return {};
  for (const auto& window : controller->windows)
    if (Shown(window.get()) && window->type == UIWindows::SharePrivateGameWindow) return controller->shareRoomCodeLabel->text;
  return {};
}

// The opponent's chat bubble; empty while it is hidden.
std::string ChatBubble(UIGameSceneController* controller) {
  if (!controller || !controller->chatBubble || !controller->chatBubble->activeInHierarchy() || !controller->chatText)
    return {};
  return controller->chatText->text;
}

// The challenge on show ("NAME sent a game challenge"); empty while none waits for an answer.
std::string Challenge(UIGameSceneController* controller) {
  UIGameRequestNotification* panel = controller ? controller->gameRequestNotification.get() : nullptr;
  if (!panel || !panel->waitingForAnswer() || !panel->statusLabel) return {};
  return panel->statusLabel->text;
}

// The rows a friends list shows, "NAME online, NAME offline"; empty while its window is hidden.
std::string FriendRows(UIFriendsPanel* panel) {
  if (!panel || !panel->gameObject()->activeInHierarchy() || !panel->friendsPanelScrollView) return {};
  std::string rows;
  for (const auto& view : panel->friendsPanelScrollView->views()) {
    if (!view || !view->gameObject()->activeInHierarchy() || !view->item) continue;
    // The separator ", " is part of the contract: the friend condition searches for whole rows by
    // it.
    rows += (rows.empty() ? "" : ", ") + view->item->name + (view->item->isOnline ? " online" : " offline");
  }
  return rows;
}

// The opponent's panel, "NAME | wins N"; empty while it is hidden.
std::string OpponentPanel(UIGameSceneController* controller) {
  if (!controller || !controller->opponentAvatarRoot || !controller->opponentAvatarRoot->activeInHierarchy() ||
      !controller->opponentNameLabel || !controller->opponentStatsLabel)
    return {};
  return controller->opponentNameLabel->text + " | wins " + controller->opponentStatsLabel->text;
}

// The chips in each column of the board, left to right ("0002100"); empty without a board.
std::string BoardColumns(const FourInARow* board) {
  if (!board || board->columnCount() <= 0) return {};
  std::string columns(static_cast<size_t>(board->columnCount()), '0');
  for (const auto& cell : board->cells) {
    if (!cell || cell->cellColor == ChipColor::None) continue;
    const int column = cell->column();
    if (column >= 0 && column < board->columnCount()) ++columns[static_cast<size_t>(column)];
  }
  return columns;
}

}  // namespace

Result<InputScript> InputScript::Parse(const std::string& text) {
  // Least and greatest number of arguments per command. This check comes first because the checks
  // below index args[0] and args[1] directly.
  static const std::map<std::string, std::pair<size_t, size_t>> arity = {
      {"wait", {1, 1}},   {"wait-until", {1, 3}}, {"tap", {1, 1}},    {"tap-avatar", {1, 1}},
      {"drop", {1, 1}},   {"drag", {2, 2}},       {"type", {1, 1}},   {"key", {1, 1}},
      {"answer", {1, 1}}, {"screenshot", {1, 1}}, {"quit", {0, 0}},   {"play-to-end", {0, 1}},
      {"clock", {1, 1}},  {"resize", {2, 2}},       {"focus", {1, 1}},     {"hover", {1, 1}},
  };
  InputScript script;
  std::istringstream in(text);
  std::string line;
  // Counts blank and comment lines too, so the number in a message matches the line in an editor.
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    Result<std::vector<std::string>> words = Words(line, number);
    if (!words.ok()) return words.status();
    if (words->empty()) continue;
    Command command{number, words->front(), {words->begin() + 1, words->end()}};
    auto it = arity.find(command.name);
    if (it == arity.end()) return Bad(number, "unknown command '" + command.name + "'");
    if (command.args.size() < it->second.first || command.args.size() > it->second.second) {
      return Bad(number, "'" + command.name + "' takes " + std::to_string(it->second.first) +
                             (it->second.first == it->second.second ? "" : " to " + std::to_string(it->second.second)) +
                             " argument(s)");
    }
    // Scratch values: the parsed numbers are thrown away and Start reads them again from the
    // words. Checking here means a typo in the last line is reported before the first command
    // runs, and lets Start ignore the parsers' results.
    double seconds = 0;
    int n = 0;
    if (command.name == "wait" && !ParseSeconds(command.args[0], seconds)) return Bad(number, "wait needs seconds");
    if (command.name == "play-to-end" && !command.args.empty() && !ParseSeconds(command.args[0], seconds))
      return Bad(number, "play-to-end takes a timeout in seconds");
    if (command.name == "focus" && command.args[0] != "lost" && command.args[0] != "gained")
      return Bad(number, "focus takes lost or gained");
    if (command.name == "clock" && command.args[0] != "real" && command.args[0] != "fast")
      return Bad(number, "clock takes real or fast");
    if ((command.name == "drop" || command.name == "tap-avatar" || command.name == "hover") &&
        !ParseInt(command.args[0], n))
      return Bad(number, command.name + " needs a number from 0");
    if (command.name == "drag" && (!ParseInt(command.args[0], n) || !ParseInt(command.args[1], n)))
      return Bad(number, "drag needs two column numbers");
    if (command.name == "resize" && (!ParseSide(command.args[0], n) || !ParseSide(command.args[1], n)))
      return Bad(number, "resize needs a width and a height in window points");
    if (command.name == "key" && !Keys().count(command.args[0])) return Bad(number, "unknown key '" + command.args[0] + "'");
    if (command.name == "answer" && command.args[0] != "yes" && command.args[0] != "no")
      return Bad(number, "answer needs yes or no");
    if (command.name == "wait-until") {
      if (!Conditions().count(command.args[0])) return Bad(number, "unknown condition '" + command.args[0] + "'");
      std::string text;
      if (!SplitCondition(command.args, text, seconds))
        return Bad(number, "'" + command.args[0] + "' does not take these words (a text and/or a timeout)");
    }
    script._commands.push_back(std::move(command));
  }
  return script;
}

Result<InputScript> InputScript::Load(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return Status(StatusCode::NotFound, "cannot read the script " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  Result<InputScript> script = Parse(text.str());
  if (!script.ok()) return Status(script.status().code(), file.string() + ": " + script.status().message());
  return script;
}

void InputScript::Fail(const Command& command, const std::string& message) {
  _failed = true;
  _failure = "line " + std::to_string(command.line) + " (" + command.name + "): " + message;
}

// The move comes first so the pointer is on the spot when the button goes down. The release is a
// batch of its own, which lets the game see the button held for a frame; both in one batch would
// arrive together.
void InputScript::Click(Vec2 at) {
  _pending.push_back([at] {
    PushMouse(SDL_MOUSEMOTION, at);
    PushMouse(SDL_MOUSEBUTTONDOWN, at);
  });
  _pending.push_back([at] { PushMouse(SDL_MOUSEBUTTONUP, at); });
}

// Takes null so that callers can pass a lookup's result directly. The window position is worked
// out now, while the events leave in the following frames, so the object should be at rest.
bool InputScript::TapObject(GameObject* object, const Window& window) {
  if (!object || !object->activeInHierarchy()) return false;
  Click(window.canvasToWindow(Layout::WorldPosition(object)));
  return true;
}

// Starts a command; false when it failed at once.
bool InputScript::Start(const Command& c, Engine& engine, const Window& window) {
  const std::string& name = c.name;
  if (name == "wait") {
    double seconds = 0;
    ParseSeconds(c.args[0], seconds);
    // Deadlines are in Time::time(), the game's clock, so waits stretch or shrink with how that
    // clock is stepped.
    _waitUntil = Time::time() + seconds;
  } else if (name == "wait-until") {
    std::string text;
    double timeout = DEFAULT_TIMEOUT;
    SplitCondition(c.args, text, timeout);
    _deadline = Time::time() + timeout;
  } else if (name == "play-to-end") {
    double timeout = 120;
    if (!c.args.empty()) ParseSeconds(c.args[0], timeout);
    _deadline = Time::time() + timeout;
  } else if (name == "tap") {
    if (!TapObject(FindByPath(engine, c.args[0]), window)) {
      Fail(c, "no active object at '" + c.args[0] + "'");
      return false;
    }
  } else if (name == "tap-avatar") {
    int index = 0;
    ParseInt(c.args[0], index);
    UIGameSceneController* controller = Controller();
    // The cast is sound because ParseInt refuses negative numbers; an index past the end gives
    // null and the command fails.
    UIGuestAvatar* choice = controller && static_cast<size_t>(index) < controller->guestAvatars.size()
                                ? controller->guestAvatars[static_cast<size_t>(index)].get()
                                : nullptr;
    if (!choice || !TapObject(choice->gameObject(), window)) {
      Fail(c, "no avatar choice " + c.args[0]);
      return false;
    }
  } else if (name == "drop") {
    int column = 0;
    ParseInt(c.args[0], column);
    if (!TapObject(ColumnView(column), window)) {
      Fail(c, "the board has no column " + c.args[0]);
      return false;
    }
  } else if (name == "hover") {
    int column = 0;
    ParseInt(c.args[0], column);
    GameObject* view = ColumnView(column);
    if (!view) {
      Fail(c, "the board has no column " + c.args[0]);
      return false;
    }
    // Aims at the centre of the cell's rectangle, worked out in local space and then converted,
    // and sends a motion with no button held and no press.
    Vec2 at = window.canvasToWindow(Layout::LocalToWorldPoint(view, Layout::LocalRect(view).Center()));
    _pending.push_back([at] { PushMouse(SDL_MOUSEMOTION, at, 0); });
  } else if (name == "drag") {
    int from = 0, to = 0;
    ParseInt(c.args[0], from);
    ParseInt(c.args[1], to);
    GameObject* a = ColumnView(from);
    GameObject* b = ColumnView(to);
    if (!a || !b) {
      Fail(c, "the board has no such columns");
      return false;
    }
    Vec2 start = window.canvasToWindow(Layout::WorldPosition(a));
    Vec2 end = window.canvasToWindow(Layout::WorldPosition(b));
    // A copy of the callable, because the queued lambdas run in later frames, after this call and
    // its window reference are gone.
    auto size = window.windowSize;
    _pending.push_back([start, size] { PushFinger(SDL_FINGERDOWN, start, size()); });
    for (int i = 1; i <= DRAG_STEPS; ++i) {
      // i runs from 1, so the first motion already leaves the start and the eighth lands exactly
      // on the end; i = 4 gives 4/8, the midpoint. The cast to float keeps the division from
      // rounding to 0.
      Vec2 at = Vec2::Lerp(start, end, static_cast<float>(i) / DRAG_STEPS);
      _pending.push_back([at, size] { PushFinger(SDL_FINGERMOTION, at, size()); });
    }
    _pending.push_back([end, size] { PushFinger(SDL_FINGERUP, end, size()); });
  } else if (name == "type") {
    std::string text = c.args[0];
    _pending.push_back([text] { PushText(text); });
  } else if (name == "key") {
    SDL_Keycode key = Keys().at(c.args[0]);
    // Press and release go out in separate frames, as with a click.
    _pending.push_back([key] { PushKey(SDL_KEYDOWN, key); });
    _pending.push_back([key] { PushKey(SDL_KEYUP, key); });
  } else if (name == "answer") {
    Dialog* dialog = Overlay();
    if (!dialog || !dialog->showingDialog()) {
      Fail(c, "no dialog is shown");
      return false;
    }
    bool yes = c.args[0] == "yes";
    Ref<Button> button = dialog->noButton;
    if (yes) {
      // A dialog with one button shows okButton in place of the yes and no pair, so "answer yes"
      // presses whichever of the two affirmative buttons is in use.
      bool single = dialog->okButton && dialog->okButton->gameObject()->activeSelf();
      button = single ? dialog->okButton : dialog->yesButton;
    }
    if (!button || !TapObject(button->gameObject(), window)) {
      Fail(c, "the dialog has no such button");
      return false;
    }
  } else if (name == "screenshot") {
    // Runs at once and queues nothing, so the command is over in the frame that starts it.
    if (Status saved = window.screenshot(c.args[0]); !saved.ok()) {
      Fail(c, saved.message());
      return false;
    }
  } else if (name == "resize") {
    int width = 0, height = 0;
    ParseSide(c.args[0], width);
    ParseSide(c.args[1], height);
    // The hook may be empty; the command then does nothing and the script goes on.
    if (window.resize) window.resize(width, height);
  } else if (name == "focus") {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = c.args[0] == "lost" ? SDL_WINDOWEVENT_FOCUS_LOST : SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
  } else if (name == "clock") {
    _realClock = c.args[0] == "real";
  } else if (name == "quit") {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
  return true;
}

bool InputScript::Condition(const Command& c, std::string& what) const {
  const std::string& kind = c.args[0];
  std::string arg;
  double timeout = 0;
  SplitCondition(c.args, arg, timeout);
  UIGameSceneController* controller = Controller();
  GameManager* gm = GameManager::instance;
  Dialog* dialog = Overlay();
  what = kind + (arg.empty() ? "" : " " + arg);
  if (kind == "screen") {
    if (!controller) return false;
    for (const auto& screen : controller->screens)
      if (screen && screen->IsActive() && !screen->tweening() && UIScreensName(screen->screenName) == arg) return true;
    return false;
  }
  if (kind == "window") {
    if (!controller) return false;
    for (const auto& window : controller->windows)
      if (Shown(window.get()) && UIWindowsName(window->type) == arg) return true;
    return false;
  }
  if (kind == "no-window") return controller && !controller->IsAnyWindowOpen();
  if (kind == "dialog") {
    bool shown = dialog && dialog->showingDialog() && dialog->dialogCanvasGroup &&
                 dialog->dialogCanvasGroup->alpha >= 0.999f;
    return shown && (arg.empty() || (dialog->title && dialog->title->text == arg));
  }
  if (kind == "no-dialog") return !DialogBox::showingDialog();
  if (kind == "loading") {
    bool shown = DialogBox::showingLoadingScreen();
    return shown && (arg.empty() || (dialog && dialog->loadingText && dialog->loadingText->text == arg));
  }
  if (kind == "no-loading") return !DialogBox::showingLoadingScreen();
  if (kind == "status") return gm && gm->statusLine().find(arg) != std::string::npos;
  if (kind == "opponent") {
    return controller && controller->opponentNameLabel && OpponentPanel(controller) != "" &&
           controller->opponentNameLabel->text == arg;
  }
  if (kind == "room-code") return SharedRoomCode(controller).size() == 4;
  if (kind == "file") return std::filesystem::exists(arg);
  if (kind == "chat-bubble") return ChatBubble(controller) == arg;
  if (kind == "challenge") {
    std::string shown = Challenge(controller);
    return !shown.empty() && (arg.empty() || shown == arg);
  }
  if (kind == "friend") {  // "NAME online" or "NAME offline" among the rows of a friends list
    for (UIFriendsPanel* panel : {controller ? controller->friendsPanel.get() : nullptr,
                                  controller ? controller->invitePanel.get() : nullptr}) {
      std::string rows = ", " + FriendRows(panel) + ",";
      if (rows.find(", " + arg + ",") != std::string::npos) return true;
    }
    return false;
  }
  if (kind == "my-turn") {
    // Online, only the local seat's turn is this window's to play.
    if (gm && Game::isOnlineGame() && (!gm->currentPlayer() || gm->currentPlayer() != gm->localPlayer())) return false;
    return controller && gm && gm->fourInARow && !gm->fourInARow->tweeningChip && controller->LocalHumanMayMove() &&
           !controller->IsAnyWindowOpen() && !DialogBox::showingDialog() && !DialogBox::showingLoadingScreen();
  }
  if (kind == "game-over") return gm && gm->gameOver;
  if (kind == "aim") {
    int column = -1;
    return controller && ParseInt(arg, column) && controller->keyboardColumn() == column;
  }
  if (kind == "toast") {
    return dialog && dialog->toastScreen && dialog->toastScreen->activeSelf() && dialog->toastText &&
           dialog->toastText->text == arg;
  }
  return false;
}

// Returns true while the script has more to do and false once it has failed or ended. Queued
// events come before everything else, so a drop takes three frames: one to start it, one for the
// press and one for the release.
bool InputScript::Frame(Engine& engine, const Window& window) {
  if (_failed || _done) return false;
  // Events of the command in progress go out one batch per frame.
  if (!_pending.empty()) {
    // The batch is moved out and its slot removed before it runs, so the queue is already in its
    // new state during the call.
    auto push = std::move(_pending.front());
    _pending.erase(_pending.begin());
    push();
    if (_pending.empty() && _current && _current->name != "play-to-end") _current = nullptr;
    return true;
  }
  if (_current) {
    if (_current->name == "wait") {
      if (Time::time() < _waitUntil) return true;
    } else if (_current->name == "play-to-end") {
      GameManager* gm = GameManager::instance;
      // A match that is over already ends the command at once. A missing match controller counts
      // as not over and runs into the deadline.
      if (!gm || !gm->gameOver) {
        if (Time::time() >= _deadline) {
          Fail(*_current, "the match did not end in time");
          return false;
        }
        // A person's turn here: click the first open column, middle ones first.
        Command turn{_current->line, "wait-until", {"my-turn"}};
        std::string what;
        // Reuses the my-turn condition through a made-up command. Its truth is what permits
        // reading gm->fourInARow below without another null check.
        if (Condition(turn, what)) {
          FourInARow* board = gm->fourInARow.get();
          int columns = board->columnCount();
          for (int k = 0; k < columns; ++k) {
            // Walks outwards from the middle: with 7 columns, k = 0 to 6 gives 3, 2, 4, 1, 5, 0,
            // 6. With 8 columns it starts at 4 and k = 7 reaches 0, so no column is missed.
            int offset = (k + 1) / 2;
            int column = columns / 2 + (k % 2 ? -offset : offset);
            if (column < 0 || column >= columns) continue;
            // GetEmptyCellInCol takes the column as x, unlike GetCell in ColumnView. A null result
            // means the column is full and the next one is tried.
            if (!board->GetEmptyCellInCol(Vec2(static_cast<float>(column), 0))) continue;
            // This queues the click; the next two frames send it, and because _pending handling
            // leaves play-to-end as the current command, the turn is then tested again.
            TapObject(ColumnView(column), window);
            break;
          }
        }
        return true;
      }
    } else if (_current->name == "wait-until") {
      std::string what;
      // The condition is tested before the deadline, so one that comes true in the last frame
      // still counts.
      if (!Condition(*_current, what)) {
        if (Time::time() < _deadline) return true;
        Fail(*_current, "timed out waiting for " + what);
        return false;
      }
    }
    // A wait that has ended falls through, and the next command starts in this same frame.
    _current = nullptr;
  }
  // The end of the script closes the program through the same quit event a closed window sends.
  // _done keeps later calls from sending it again.
  if (_next >= _commands.size()) {
    _done = true;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    return false;
  }
  // A pointer into _commands, so that vector must not grow or be replaced while the script runs.
  _current = &_commands[_next++];
  if (!Start(*_current, engine, window)) return false;
  // Commands that queued nothing, such as screenshot or focus, are complete now. The three waiting
  // commands also have an empty queue but must stay current to be tested again.
  if (_pending.empty() && _current->name != "wait" && _current->name != "wait-until" &&
      _current->name != "play-to-end") {
    _current = nullptr;
  }
  return true;
}

// --- StatusPrinter ------------------------------------------------------------------------------

void StatusPrinter::Report(const char* key, const std::string& value, std::string& last) {
  // last is the caller's memory for this key, one member per key, so an unchanged value prints
  // nothing however many frames pass.
  if (value == last) return;
  last = value;
  std::string shown = value;
  // Puts a backslash and an n in place of a line break so that each report stays on one line. The
  // search resumes at the backslash, which is no line break, so the loop moves on.
  for (size_t i = 0; (i = shown.find('\n', i)) != std::string::npos;) shown.replace(i, 1, "\\n");
  // std::endl flushes, so a program reading the output sees the change at once and not when a
  // buffer fills.
  _out << key << ": " << shown << std::endl;
}

void StatusPrinter::Frame() {
  UIGameSceneController* controller = Controller();
  GameManager* gm = GameManager::instance;
  Dialog* dialog = Overlay();
  if (controller) {
    std::string screens, windows;
    for (const auto& screen : controller->screens)
      if (screen && screen->IsActive() && !screen->tweening())
        screens += (screens.empty() ? "" : ",") + std::string(UIScreensName(screen->screenName));
    for (const auto& window : controller->windows)
      if (Shown(window.get())) windows += (windows.empty() ? "" : ",") + std::string(UIWindowsName(window->type));
    if (!screens.empty()) Report("screen", screens, _screen);
    Report("window", windows.empty() ? "none" : windows, _window);
    if (controller->localPlayerNameLabel && controller->localPlayerStatsLabel && screens == "GamePlayScreen") {
      Report("player", controller->localPlayerNameLabel->text + " | wins " + controller->localPlayerStatsLabel->text,
             _player);
      if (std::string opponent = OpponentPanel(controller); !opponent.empty()) Report("opponent", opponent, _opponent);
    }
    if (std::string code = SharedRoomCode(controller); !code.empty()) Report("room-code", code, _roomCode);
    Report("chat-bubble", ChatBubble(controller).empty() ? "none" : ChatBubble(controller), _chatBubble);
    Report("challenge", Challenge(controller).empty() ? "none" : Challenge(controller), _challenge);
    std::string friends = FriendRows(controller->friendsPanel.get()) + FriendRows(controller->invitePanel.get());
    if (!friends.empty()) Report("friends", friends, _friends);
  }
  if (dialog) {
    bool shown = dialog->showingDialog() && dialog->dialogCanvasGroup && dialog->dialogCanvasGroup->alpha >= 0.999f;
    Report("dialog", shown && dialog->title && dialog->body ? dialog->title->text + " | " + dialog->body->text : "none",
           _dialog);
    Report("loading", dialog->showingLoading() && dialog->loadingText ? dialog->loadingText->text : "none", _loading);
    bool toast = dialog->toastScreen && dialog->toastScreen->activeSelf() && dialog->toastText;
    Report("toast", toast ? dialog->toastText->text : "none", _toast);
  }
  if (gm && !gm->statusLine().empty()) Report("status", gm->statusLine(), _status);
  if (gm) {
    if (std::string columns = BoardColumns(gm->fourInARow.get()); !columns.empty()) Report("board", columns, _board);
  }
  if (PhotonManager* photon = PhotonManager::instance) {
    std::string room = photon->isInRoom() ? photon->joinedRoomName() + (photon->isMasterClient() ? " | master" : " | joined") +
                                                " | actor " + std::to_string(photon->localActorNumber())
                                          : std::string("none");
    Report("room", room, _room);
  }
}

std::optional<Vec2> LocateTapTarget(Engine& engine, const std::string& what, const InputScript::Window& window) {
  GameObject* target = nullptr;
  int index = 0;
  if (what.starts_with("column ") && ParseInt(what.substr(7), index)) {
    target = ColumnView(index);
  } else if (what.starts_with("avatar ") && ParseInt(what.substr(7), index)) {
    UIGameSceneController* controller = Controller();
    if (controller && static_cast<size_t>(index) < controller->guestAvatars.size())
      if (UIGuestAvatar* choice = controller->guestAvatars[static_cast<size_t>(index)].get()) target = choice->gameObject();
  } else if (what == "answer yes" || what == "answer no") {
    Dialog* dialog = Overlay();
    if (dialog && dialog->showingDialog()) {
      Ref<Button> button = dialog->noButton;
      if (what == "answer yes") {
        const bool single = dialog->okButton && dialog->okButton->gameObject()->activeSelf();
        button = single ? dialog->okButton : dialog->yesButton;
      }
      if (button) target = button->gameObject();
    }
  } else {
    target = FindByPath(engine, what);
  }
  if (!target || !target->activeInHierarchy()) return std::nullopt;
  // The middle of the object's rectangle, where a finger would press (its pivot may be a corner).
  return window.canvasToWindow(Layout::LocalToWorldPoint(target, Layout::LocalRect(target).Center()));
}

}  // namespace fourinarow
