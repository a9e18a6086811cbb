// GameProcess: one real game program (build/bin/fourinarow) in its window on SDL's offscreen driver,
// run in the background with a script, the status report and its own profile folder, for tests in
// which two or three games play each other on one fourinarow-server. Its standard output is read
// while it runs, so a test can wait for a line (a room code, a room entered) and answer it.
//
//   GameProcess annie(dir.path(), "annie");
//   annie.Start(LoginScript("Annie") + "tap ...\n", server.port());
//   int at = annie.WaitForLine("room-code: ", 60);
//   EXPECT_EQ(annie.Finish(120), 0) << annie.Output();
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fourinarow::testing {

class GameProcess {
 public:
  GameProcess(const std::string& folder, const std::string& name);
  ~GameProcess();  // kills a game still running
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Writes the script and starts the game against the server at 127.0.0.1:PORT.
  void Start(const std::string& script, int serverPort, int seed = 5);
  // The index of the first output line at or after `from` that starts with `prefix`, waiting up to
  // `seconds` of real time; -1 when it did not come (or the game ended without it).
  int WaitForLine(const std::string& prefix, double seconds, int from = 0);
  // Waits up to `seconds` for the game to end; its exit status, or -1 after a kill on the deadline.
  int Finish(double seconds);

  std::vector<std::string> Lines() const;
  // Every line and the error output, for failure messages.
  std::string Output() const;
  std::string File(const std::string& name) const { return _folder + "/" + _name + "." + name; }

 private:
  bool Reap(bool block);

  std::string _folder;
  std::string _name;
  pid_t _pid = -1;
  int _status = -1;
};

// The first launch's guest login of a fresh profile under `name` (4 letters or more), up to the
// game screen with the tutorial closed.
std::string LoginScript(const std::string& name);

// The index of the first line at or after `from` that starts with `prefix`, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from = 0);

}  // namespace fourinarow::testing
