// GameProcess: a game program in the background and its output as it comes.
#include "online/GameProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {

// Wraps text in single quotes for sh, where no character but the quote itself is special. Each
// inner quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that does not exist yet reads as empty text, so output can be polled before the shell has
// created it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

GameProcess::GameProcess(const std::string& folder, const std::string& name) : _folder(folder), _name(name) {}

GameProcess::~GameProcess() {
  if (_pid > 0) {
    // SIGKILL cannot be caught, so the blocking wait that follows ends and leaves no zombie.
    kill(_pid, SIGKILL);
    Reap(true);
  }
}

// The shell's exec keeps its process id for the game, so _pid gets the game's own signals and exit
// status. Starting again with the same folder and name keeps the profile but empties the earlier
// out and err files.
void GameProcess::Start(const std::string& script, int serverPort, int seed) {
  std::ofstream(File("script")) << script;
  std::string command = "exec " + Quote(ServerProcess::BinDir() + "/fourinarow") + " --script " +
                        Quote(File("script")) + " --print-status --seed " + std::to_string(seed) + " --profile " +
                        Quote(File("profile")) + " --server http://127.0.0.1:" + std::to_string(serverPort) + " >" +
                        Quote(File("out")) + " 2>" + Quote(File("err"));
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  _pid = fork();
  if (_pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
}

// True once no child is left to wait for, including before Start. Clearing _pid keeps later calls
// from signalling a process id the system may have reused.
bool GameProcess::Reap(bool block) {
  if (_pid <= 0) return true;
  int status = 0;
  pid_t done = waitpid(_pid, &status, block ? 0 : WNOHANG);
  if (done != _pid) return false;
  // A game ended by a signal has no exit code and counts as -1.
  _status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  _pid = -1;
  return true;
}

int GameProcess::WaitForLine(const std::string& prefix, double seconds, int from) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Checked before the output is read: a line written just before the game ended is still found
    // in this last pass.
    bool ended = Reap(false);
    if (int at = FindLine(Lines(), prefix, from); at >= 0) return at;
    if (ended || std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int GameProcess::Finish(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!Reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(_pid, SIGKILL);
      Reap(true);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return _status;
}

// Reads the whole file afresh on each call. Indexes from earlier calls stay valid because a
// running game only adds lines.
std::vector<std::string> GameProcess::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(File("out")));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A line still being written is not a line yet.
  std::string all = ReadAll(File("out"));
  if (!all.empty() && all.back() != '\n' && !lines.empty()) lines.pop_back();
  return lines;
}

std::string GameProcess::Output() const {
  return "--- " + _name + " ---\n" + ReadAll(File("out")) + "--- " + _name + " errors ---\n" + ReadAll(File("err"));
}

// The first Submit comes before a name is typed and brings up the ALERT that the script answers;
// the second one logs in.
std::string LoginScript(const std::string& name) {
  return "wait-until window GuestLoginWindow 120\n"
         "tap MainScene/GuestLoginWindow/Panel/Submit\n"
         "wait-until dialog ALERT\n"
         "answer yes\n"
         "wait-until no-dialog\n"
         "tap-avatar 2\n"
         "tap MainScene/GuestLoginWindow/Panel/NameField\n"
         "type \"" + name + "\"\n"
         "tap MainScene/GuestLoginWindow/Panel/Submit\n"
         "wait-until screen GamePlayScreen 120\n"
         "wait-until window TutorialWindow\n"
         "tap MainScene/TutorialWindow/Panel/GotIt\n"
         "wait-until no-window\n";
}

int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from) {
  // A negative start counts as 0, so the -1 of a failed search can be passed on as `from`.
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i)
    if (lines[i].starts_with(prefix)) return static_cast<int>(i);
  return -1;
}

}  // namespace fourinarow::testing
