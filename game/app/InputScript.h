// InputScript: plays a script of player input into the windowed game through SDL's own event queue
// (the same path as a real mouse, finger or keyboard), and reports what the screens show. Used by the
// end-to-end test and to take the documentation's screenshots.
//
//   fourinarow --script play.txt --print-status --profile /tmp/p --server http://127.0.0.1:7350
//
// One command per line; '#' starts a comment; texts with spaces go in double quotes. Times are game
// seconds.
//
//   wait SECONDS                      let the game run
//   wait-until WHAT [ARG] [TIMEOUT]   until a condition holds (default timeout 30 s), else fail:
//       screen NAME | window NAME | no-window | dialog [TITLE] | no-dialog | loading [TEXT] | no-loading |
//       status TEXT (the status line contains TEXT) | my-turn (a person here may drop now) |
//       game-over | toast TEXT | opponent NAME (the opponent's panel shows NAME) |
//       room-code (the share-private-game window shows a room code) |
//       file PATH (a file exists: another program or the test says "go") |
//       chat-bubble TEXT (the opponent's chat bubble shows TEXT) |
//       challenge [TEXT] (the incoming-challenge panel waits for an answer) |
//       friend "NAME online|offline" (a friends list shows that row) |
//       aim COLUMN (the line indicator stands over the column)
//   tap PATH                          mouse click at the centre of the object at PATH, e.g.
//                                     "MainScene/GuestLoginWindow/Panel/Submit"
//   tap-avatar INDEX                  a click on a choice of the guest login window's avatar strip
//   drop COLUMN                       mouse click on the board's column (0 = leftmost)
//   drag COLUMN_FROM COLUMN_TO        a finger pressed on one column, slid to the other and lifted
//   hover COLUMN                      the mouse moved over the column, no button held
//   type TEXT                         typed text (to the focused field)
//   key NAME                          Escape, Left, Right, Up, Down, Return, Space, Backspace
//   answer yes|no                     clicks the dialog's first (OK/Yes) or second (No) button
//   play-to-end [TIMEOUT]             plays the local person's turns (a click on the first open
//                                     column, middle ones first) until the match is over
//   screenshot FILE                   a PNG of the window as it is now
//   resize WIDTH HEIGHT               the window to that size in window points (as a player
//                                     dragging its border or turning the device)
//   focus lost|gained                 the window loses or gets back the focus (as the player
//                                     switching to another window)
//   clock real|fast                   game time from the wall clock, the frames paced and drawn
//                                     as in the plain window, or (the default) a steady 60
//                                     frames a second run as fast as the game can
//   quit                              closes the window
//
// The script ends with the app quitting; a failed wait prints "script: ..." on standard error and
// the program's status is 3.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Math.h"
#include "platform/Status.h"

namespace fourinarow {

class Engine;
class GameObject;

class InputScript {
 public:
  struct Command {
    int line = 0;
    std::string name;
    std::vector<std::string> args;
  };

  // What the script needs from the window: where a canvas point lies in window points, and a
  // picture of the current frame.
  struct Window {
    std::function<Vec2(Vec2 canvasPoint)> canvasToWindow;
    std::function<Vec2()> windowSize;  // in window points
    std::function<Status(const std::filesystem::path& file)> screenshot;
    std::function<void(int width, int height)> resize;  // in window points
  };

  // Errors name the line and what is wrong with it.
  static Result<InputScript> Parse(const std::string& text);
  static Result<InputScript> Load(const std::filesystem::path& file);

  // Runs the script's work for one frame: pushes the SDL events of the current command (before the
  // driver polls them) or checks its condition. Returns false once the script has finished or failed.
  bool Frame(Engine& engine, const Window& window);
  bool failed() const { return _failed; }
  const std::string& failure() const { return _failure; }
  const std::vector<Command>& commands() const { return _commands; }
  // Set by "clock real": the frames take the wall clock's time.
  bool realClock() const { return _realClock; }

 private:
  bool Start(const Command& command, Engine& engine, const Window& window);
  bool Condition(const Command& command, std::string& what) const;
  void Fail(const Command& command, const std::string& message);
  void Click(Vec2 windowPoint);
  bool TapObject(GameObject* object, const Window& window);

  std::vector<Command> _commands;
  size_t _next = 0;
  bool _failed = false;
  bool _done = false;
  bool _realClock = false;
  std::string _failure;
  // The command in progress.
  const Command* _current = nullptr;
  double _waitUntil = 0;
  double _deadline = 0;
  std::vector<std::function<void()>> _pending;  // events still to push, one batch per frame
};

// Where a finger tapping it would press (the middle of its rectangle), in window points, for a player outside the program that taps by
// itself (the browser tests tap the page's canvas): "column N" (0 = leftmost), "avatar N" (the guest
// login's avatar strip), "answer yes|no" (the dialog's buttons), or a scene object's PATH as `tap`
// takes it. Nullopt when nothing active is there.
std::optional<Vec2> LocateTapTarget(Engine& engine, const std::string& what, const InputScript::Window& window);

// Prints what the screens show whenever it changes, one line each, for a test to read:
//   screen: GamePlayScreen     window: PauseWindow | window: none
//   dialog: ALERT | Choose a suitable Avatar     dialog: none
//   loading: Searching for opponent. Please wait...     toast: Playing Pass And Play Game
//   status: Player 1 Turn      player: Annie | wins 0     opponent: Bob | wins 3
//   room-code: 4821 (the share-private-game window)    room: OnlineRandom_14:05:09 | master, room: none
//   board: 0002100 (the chips in each column, left to right)
//   frame: drawn (once, when the window first shows a frame: for timing a start)
class StatusPrinter {
 public:
  explicit StatusPrinter(std::ostream& out) : _out(out) {}
  void Frame();
  // A frame was drawn and presented.
  void FrameDrawn() { Report("frame", "drawn", _frame); }

 private:
  void Report(const char* key, const std::string& value, std::string& last);
  std::ostream& _out;
  std::string _frame, _screen, _window, _dialog, _loading, _toast, _status, _player, _opponent, _roomCode, _room, _board;
  std::string _chatBubble, _challenge, _friends;
};

}  // namespace fourinarow
