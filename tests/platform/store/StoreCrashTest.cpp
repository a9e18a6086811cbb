// Kills a process that saves its store in a loop at random moments, many times over, and checks
// that the file always reads as one whole save: never corrupt, never a mix of two saves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "platform/store/KeyValueStore.h"
#include "StoreTestSupport.h"

namespace fourinarow {
namespace {

class StoreCrashTest : public StoreFolderTest {};

// Starts the writer on `file`, waits until it has saved once, lets it run `runFor`, then kills it.
void RunAndKill(const std::string& writer, const std::filesystem::path& file, std::chrono::microseconds runFor) {
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::close(output[1]);
    ::execl(writer.c_str(), writer.c_str(), file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  char line[16] = {};
  const ssize_t got = ::read(output[0], line, sizeof line - 1);
  ::close(output[0]);
  std::this_thread::sleep_for(runFor);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_GT(got, 0) << "the writer did not start (exit status " << status << ")";
  ASSERT_EQ(std::string(line), "saving\n");
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself: " << status;
}

TEST_F(StoreCrashTest, KilledWhileSavingLeavesOneWholeSave) {
  // The writer is built into the same folder as this test (FOURINAROW_BIN_DIR when it is set).
  const char* binDir = std::getenv("FOURINAROW_BIN_DIR");
  const std::filesystem::path dir =
      binDir != nullptr ? std::filesystem::path(binDir) : std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::string writer = (dir / "store_kill_writer").string();
  ASSERT_TRUE(std::filesystem::exists(writer)) << writer;
  const std::filesystem::path file = folder / KeyValueStore::FILE_NAME;

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(0, 20000);
  int lastGeneration = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunAndKill(writer, file, std::chrono::microseconds(pause(random)));
    if (HasFatalFailure()) return;

    KeyValueStore store = KeyValueStore::Open(file);
    ASSERT_EQ(store.OpenedAs(), StoreLoad::Loaded);
    ASSERT_FALSE(std::filesystem::exists(folder / (std::string(KeyValueStore::FILE_NAME) + ".corrupt")));
    const int generation = store.GetInt("generation");
    ASSERT_GT(generation, lastGeneration);  // each run saved at least once more
    lastGeneration = generation;
    ASSERT_EQ(store.GetFloat("f"), static_cast<float>(generation));
    const std::string expected = std::to_string(generation) + ":" + std::string(40, '.');
    for (int i = 0; i < 200; ++i) ASSERT_EQ(store.GetString("k" + std::to_string(i)), expected) << "k" << i;
    ASSERT_EQ(store.Size(), 202u);
  }
  EXPECT_TRUE(problems.empty());
}

}  // namespace
}  // namespace fourinarow
