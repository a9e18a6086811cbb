// Runs one of the build's programs (from FOURINAROW_BIN_DIR) with arguments, capturing its output.
//
//   ProgramRun run = RunProgram("fourinarow-rules", {"play", "4455"});
//   EXPECT_EQ(run.status, 0);
//   run = RunProgram("fourinarow-rules", {"solve"}, "4455\n");   // with that text on standard input
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Starts a program with posix_spawn, waits for it to end and returns its exit status with both
// output streams as text. Output and optional input go through temporary files instead of pipes,
// so the caller can wait first and read afterwards without the child blocking on a full pipe. The
// files are deleted once their text has been read.
extern char** environ;

namespace fourinarow::testing {

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::optional<std::string>& input = std::nullopt) {
  const char* binDir = std::getenv("FOURINAROW_BIN_DIR");
  const std::filesystem::path path = std::filesystem::path(binDir ? binDir : ".") / program;
  // A writable array, because mkstemp replaces the X's with the name it chose; the later reads and
  // removals use that name.
  char outTemplate[] = "/tmp/fourinarow-run-out-XXXXXX";
  char errTemplate[] = "/tmp/fourinarow-run-err-XXXXXX";
  int outFd = mkstemp(outTemplate);
  int errFd = mkstemp(errTemplate);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  char inTemplate[] = "/tmp/fourinarow-run-in-XXXXXX";
  // Stays -1 without input: the child then inherits the caller's standard input and the clean-up
  // skips this file.
  int inFd = -1;
  if (input) {
    inFd = mkstemp(inTemplate);
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the spawn. It has its own offset, so inFd still stands at the start for the child to read.
    std::ofstream(inTemplate) << *input;
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  }
  std::vector<std::string> argvStore{path.string()};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  // Holds pointers into argvStore's strings, so argvStore must not change from here until the
  // spawn.
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ProgramRun run;
  // When the spawn fails, the status stays -1 and both texts come back empty.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  run.out = ReadAll(outTemplate);
  run.err = ReadAll(errTemplate);
  std::filesystem::remove(outTemplate);
  std::filesystem::remove(errTemplate);
  if (inFd >= 0) {
    close(inFd);
    std::filesystem::remove(inTemplate);
  }
  return run;
}

}  // namespace fourinarow::testing
