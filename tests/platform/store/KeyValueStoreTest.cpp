// The key-value store: values and their kinds across a restart, atomic saves, corrupt and torn files,
// and saves that fail without losing anything.
#include "platform/store/KeyValueStore.h"

#include <sys/resource.h>

#include <csignal>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/store/AtomicFile.h"
#include "StoreTestSupport.h"

namespace fourinarow {
namespace {

// Most checks write through one KeyValueStore and read through a second one opened on the same
// path, so the values seen come from the disk and not from memory. Changes stay in the store until
// Save, which goes through the temporary file named by AtomicTempPath. Open tells through OpenedAs
// whether it found no file, a good one or an unusable one, which it moves to the path given by
// Corrupt(). Messages add up in `problems`, so loops clear it before counting.
class KeyValueStoreTest : public StoreFolderTest {
 protected:
  std::filesystem::path File() const { return folder / KeyValueStore::FILE_NAME; }
  std::filesystem::path Corrupt() const { return folder / (std::string(KeyValueStore::FILE_NAME) + ".corrupt"); }
};

// Compares bytes because == calls -0.0f and 0.0f equal, so a sign lost in the file would pass
// unnoticed.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(KeyValueStoreTest, ValuesSurviveARestartWithTheirKinds) {
  const std::vector<std::pair<std::string, int>> ints = {
      {"coins", 1000}, {"zero", 0}, {"min", INT_MIN}, {"max", INT_MAX}, {"1", 1}, {"", -5}};
  const std::vector<std::pair<std::string, float>> floats = {
      {"volume", 0.1f},
      {"negZero", -0.0f},
      {"tiny", std::numeric_limits<float>::denorm_min()},
      {"huge", std::numeric_limits<float>::max()},
      {"inf", std::numeric_limits<float>::infinity()},
      {"-inf", -std::numeric_limits<float>::infinity()},
      {"nan", std::numeric_limits<float>::quiet_NaN()}};
  // These strings test the encoding: "nul" needs the explicit length 3, or the literal would end
  // after "a"; "notUtf8" cannot be written as plain JSON text; "looksLikeInt" must come back as a
  // string and not as the number 42.
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"playerName", "Zoë \"Z\" \\ 🎲"},
      {"empty", ""},
      {"lines", "a\nb\r\n\t"},
      {"nul", std::string("a\0b", 3)},
      {"notUtf8", "\xff\xfe\xc3"},
      {"looksLikeInt", "42"},
      {"key with spaces and ünïcode", "x"}};
  {
    KeyValueStore store = KeyValueStore::Open(File());
    EXPECT_EQ(store.OpenedAs(), StoreLoad::Missing);
    for (const auto& [key, value] : ints) store.SetInt(key, value);
    for (const auto& [key, value] : floats) store.SetFloat(key, value);
    for (const auto& [key, value] : strings) store.SetString(key, value);
    EXPECT_TRUE(store.HasUnsavedChanges());
    ASSERT_TRUE(store.Save().ok());
    EXPECT_FALSE(store.HasUnsavedChanges());
  }
  KeyValueStore store = KeyValueStore::Open(File());
  EXPECT_EQ(store.OpenedAs(), StoreLoad::Loaded);
  EXPECT_FALSE(store.HasUnsavedChanges());
  // The sum holds only while no key appears in two lists, since a later set replaces the earlier
  // value. Here it is 6 + 7 + 7 = 20.
  EXPECT_EQ(store.Size(), ints.size() + floats.size() + strings.size());
  for (const auto& [key, value] : ints) {
    SCOPED_TRACE(key);
    // The default 12345 is not among the stored values, so a key that was lost or changed its kind
    // cannot pass by chance.
    EXPECT_EQ(store.GetInt(key, 12345), value);
    EXPECT_EQ(store.GetString(key, "default"), "default");
  }
  for (const auto& [key, value] : floats) {
    SCOPED_TRACE(key);
    // NaN differs from itself, so it is only checked for being NaN; its exact bits may change
    // because the file stores the text "nan".
    EXPECT_TRUE(std::isnan(value) ? std::isnan(store.GetFloat(key)) : SameBits(store.GetFloat(key), value));
    EXPECT_EQ(store.GetInt(key, 12345), 12345);
  }
  for (const auto& [key, value] : strings) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store.GetString(key), value);
    EXPECT_EQ(store.GetInt(key, 12345), 12345);
  }
  EXPECT_TRUE(problems.empty());
}

TEST_F(KeyValueStoreTest, KindsFollowTheLastSetAndOtherKindsReadAsTheDefault) {
  KeyValueStore store = KeyValueStore::InMemory();
  EXPECT_FALSE(store.HasKey("k"));
  EXPECT_EQ(store.GetInt("k"), 0);
  EXPECT_EQ(store.GetFloat("k"), 0.0f);
  EXPECT_EQ(store.GetString("k"), "");

  store.SetInt("k", 5);
  EXPECT_TRUE(store.HasKey("k"));
  EXPECT_EQ(store.GetInt("k", 9), 5);
  EXPECT_EQ(store.GetFloat("k", 1.5f), 1.5f);  // no conversion between kinds
  EXPECT_EQ(store.GetString("k", "x"), "x");

  // A set replaces the kind along with the value. The text "7" is not parsed when read as an int,
  // so GetInt gives its default 9.
  store.SetString("k", "7");
  EXPECT_EQ(store.GetInt("k", 9), 9);
  EXPECT_EQ(store.GetString("k"), "7");

  store.SetFloat("k", 2.5f);
  EXPECT_EQ(store.GetFloat("k"), 2.5f);
  EXPECT_EQ(store.GetString("k", "x"), "x");
  // Three sets of different kinds still make one entry: a key has a single slot, not one for each
  // kind.
  EXPECT_EQ(store.Size(), 1u);

  store.DeleteKey("k");
  EXPECT_FALSE(store.HasKey("k"));
  EXPECT_EQ(store.GetFloat("k", 3.0f), 3.0f);

  store.SetInt("a", 1);
  store.SetString("b", "2");
  store.DeleteAll();
  EXPECT_FALSE(store.HasKey("a"));
  EXPECT_FALSE(store.HasKey("b"));
  EXPECT_EQ(store.Size(), 0u);
}

TEST_F(KeyValueStoreTest, WritesStayInMemoryUntilSave) {
  {
    KeyValueStore store = KeyValueStore::Open(File());
    store.SetInt("saved", 1);
    ASSERT_TRUE(store.Save().ok());
    store.SetInt("unsaved", 2);
    // A deletion is a pending change like any other. Without a save after it, the reopened store
    // still finds "saved" with the value 1.
    store.DeleteKey("saved");
  }  // destroyed without saving: the file keeps the last save
  KeyValueStore store = KeyValueStore::Open(File());
  EXPECT_EQ(store.GetInt("saved"), 1);
  EXPECT_FALSE(store.HasKey("unsaved"));

  // DeleteAll then Save leaves an empty store on disk, as on a first launch.
  store.DeleteAll();
  ASSERT_TRUE(store.Save().ok());
  EXPECT_EQ(KeyValueStore::Open(File()).Size(), 0u);
  // An empty store that was saved opens as Loaded, not Missing: the result tells whether a usable
  // file was there, not whether it held values.
  EXPECT_EQ(KeyValueStore::Open(File()).OpenedAs(), StoreLoad::Loaded);
}

TEST_F(KeyValueStoreTest, FileFormat) {
  KeyValueStore store = KeyValueStore::Open(File());
  store.SetInt("coins", 1000);
  store.SetFloat("volume", 0.5f);
  store.SetString("playerName", "Ann");
  // A string that is not UTF-8 is stored under "x" as two lower-case hex digits for each byte, so
  // the single byte 0xff becomes "ff". The NaN below is written as text because JSON has no number
  // for it.
  store.SetString("raw", "\xff");
  store.SetFloat("bad", std::numeric_limits<float>::quiet_NaN());
  ASSERT_TRUE(store.Save().ok());
  // The text is compared byte for byte, so it also fixes the order: keys are sorted by name,
  // whatever the order of the sets, and "values" comes before "version". A change here alters
  // files that players already have.
  EXPECT_EQ(ReadFile(File()),
            R"({"values":{"bad":{"f":"nan"},"coins":{"i":1000},"playerName":{"s":"Ann"},"raw":{"x":"ff"},)"
            R"("volume":{"f":0.5}},"version":1})"
            "\n");
  EXPECT_FALSE(std::filesystem::exists(AtomicTempPath(File())));
}

TEST_F(KeyValueStoreTest, KeysThatAreNotUtf8AreRefused) {
  KeyValueStore store = KeyValueStore::InMemory();
  // Only string values have a hex form; a key has none, so a bad one is dropped with a message.
  // The store must not count as changed, since there is nothing to save.
  store.SetInt("bad\xff", 1);
  EXPECT_FALSE(store.HasKey("bad\xff"));
  EXPECT_FALSE(store.HasUnsavedChanges());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("not UTF-8"), std::string::npos);
}

// Every way a store file can be unusable: each is logged once, kept aside byte for byte, and the
// store starts empty; the next save writes a good file and leaves the kept copy alone.
TEST_F(KeyValueStoreTest, UnusableFilesAreKeptAsideAndTheStoreStartsEmpty) {
  // Holds the text of a real save, which is cut at many places below to make the torn files.
  std::string good;
  {
    KeyValueStore store = KeyValueStore::Open(File());
    store.SetInt("coins", 250);
    store.SetString("playerName", "Ann");
    store.SetFloat("volume", 0.75f);
    ASSERT_TRUE(store.Save().ok());
    good = ReadFile(File());
  }
  // The number cases sit just past a limit: 2147483648 is INT_MAX + 1 and -2147483649 is INT_MIN -
  // 1, while 1e39 fits a double but not a float, whose largest value is about 3.4e38. "abc" is bad
  // hex because its three digits do not make whole bytes. One bad entry makes the whole file
  // unusable; the good ones are not rescued.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty file", ""},
      {"not JSON", "garbage"},
      {"an array", "[]"},
      {"no version", R"({"values":{}})"},
      {"a future version", R"({"version":2,"values":{}})"},
      {"version as text", R"({"version":"1","values":{}})"},
      {"no values", R"({"version":1})"},
      {"values not an object", R"({"version":1,"values":[]})"},
      {"two kinds in one value", R"({"version":1,"values":{"a":{"i":1,"s":"x"}}})"},
      {"no kind", R"({"version":1,"values":{"a":{}}})"},
      {"bare value", R"({"version":1,"values":{"a":1}})"},
      {"unknown kind", R"({"version":1,"values":{"a":{"b":true}}})"},
      {"integer too large", R"({"version":1,"values":{"a":{"i":2147483648}}})"},
      {"integer too small", R"({"version":1,"values":{"a":{"i":-2147483649}}})"},
      {"integer that is not whole", R"({"version":1,"values":{"a":{"i":1.5}}})"},
      {"float out of range", R"({"version":1,"values":{"a":{"f":1e39}}})"},
      {"float as other text", R"({"version":1,"values":{"a":{"f":"fast"}}})"},
      {"string as number", R"({"version":1,"values":{"a":{"s":3}}})"},
      {"bad hex", R"({"version":1,"values":{"a":{"x":"abc"}}})"},
      {"upper-case hex", R"({"version":1,"values":{"a":{"x":"FF"}}})"},
      {"deep nesting", std::string(1000, '[') + std::string(1000, ']')},
      {"not UTF-8", "{\"version\":1,\"values\":{\"a\":{\"s\":\"\xff\"}}}"},
      {"NUL bytes", std::string(64, '\0')},
  };
  // A save torn anywhere (by a writer that is not atomic) is caught too; only the final line break
  // can go without harm.
  for (std::size_t length = 1; length + 1 < good.size(); length += 7) {
    // The longest possible cut still drops two bytes, the closing brace and the line break,
    // because length + 1 stays below the size. A cut of the line break alone would leave complete
    // JSON, which is not a corrupt file.
    cases.emplace_back("torn at " + std::to_string(length), good.substr(0, length));
  }

  for (const auto& [name, contents] : cases) {
    SCOPED_TRACE(name);
    problems.clear();
    // Removes the copy kept by the previous case, so the comparison with `contents` below can only
    // be met by this one.
    std::filesystem::remove(Corrupt());
    WriteFile(File(), contents);

    KeyValueStore store = KeyValueStore::Open(File());
    EXPECT_EQ(store.OpenedAs(), StoreLoad::Corrupt);
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(store.GetInt("coins", -1), -1);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(".corrupt"), std::string::npos) << problems[0];
    // The bad file is moved, not copied, so its path stays free until the next save.
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_EQ(ReadFile(Corrupt()), contents);

    store.SetInt("coins", 1000);
    ASSERT_TRUE(store.Save().ok());
    EXPECT_EQ(KeyValueStore::Open(File()).GetInt("coins"), 1000);
    EXPECT_EQ(ReadFile(Corrupt()), contents);
    // Still one message after a save and another Open: a kept copy lying beside a good file is not
    // reported again.
    EXPECT_EQ(problems.size(), 1u);
  }
}

TEST_F(KeyValueStoreTest, AFolderInPlaceOfTheFileIsUnusableToo) {
  // A folder cannot be read as a store, but it can be moved aside whole like a file. That frees
  // the path, without which the save below could not put its file there.
  std::filesystem::create_directory(File());
  KeyValueStore store = KeyValueStore::Open(File());
  EXPECT_EQ(store.OpenedAs(), StoreLoad::Corrupt);
  EXPECT_EQ(problems.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(Corrupt()));
  store.SetInt("coins", 3);
  EXPECT_TRUE(store.Save().ok());
}

TEST_F(KeyValueStoreTest, LeftoverTemporaryFileOfAnInterruptedSaveIsDropped) {
  {
    KeyValueStore store = KeyValueStore::Open(File());
    store.SetInt("coins", 250);
    ASSERT_TRUE(store.Save().ok());
  }
  // What the leftover holds makes no difference, be it half a save, nothing or junk: the store
  // file alone decides what is loaded. The leftover is deleted without a message and without a
  // .corrupt copy, since no finished save is lost.
  for (const std::string& leftover : {std::string("{\"version\":1,\"val"), std::string(), std::string("junk\xff")}) {
    SCOPED_TRACE(leftover);
    WriteFile(AtomicTempPath(File()), leftover);
    KeyValueStore store = KeyValueStore::Open(File());
    EXPECT_EQ(store.OpenedAs(), StoreLoad::Loaded);
    EXPECT_EQ(store.GetInt("coins"), 250);  // the old store
    EXPECT_FALSE(std::filesystem::exists(AtomicTempPath(File())));
    EXPECT_FALSE(std::filesystem::exists(Corrupt()));
  }
  // A leftover from the very first save, with no store yet: a first launch.
  std::filesystem::remove(File());
  WriteFile(AtomicTempPath(File()), "{\"version\":1,");
  EXPECT_EQ(KeyValueStore::Open(File()).OpenedAs(), StoreLoad::Missing);
  EXPECT_TRUE(problems.empty());
}

TEST_F(KeyValueStoreTest, SaveIntoAnUnwritableFolderFailsAndLosesNothing) {
  // A regular file where the folder should be: no one, not even root, can write below it.
  const std::filesystem::path blocker = folder / "blocked";
  WriteFile(blocker, "not a folder");
  KeyValueStore store = KeyValueStore::Open(blocker / KeyValueStore::FILE_NAME);
  // A path that cannot exist yet counts as Missing and is not reported by Open, so the one problem
  // counted below comes from Save.
  EXPECT_EQ(store.OpenedAs(), StoreLoad::Missing);
  store.SetInt("coins", 1000);
  store.SetString("playerName", "Ann");

  Status saved = store.Save();
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(saved.code(), static_cast<int>(StatusCode::IoError));
  EXPECT_NE(saved.message().find("blocked"), std::string::npos) << saved.message();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("not saved"), std::string::npos) << problems[0];
  // A failed save keeps both the values and the unsaved mark, which is what lets the later Save on
  // the same object write everything.
  EXPECT_TRUE(store.HasUnsavedChanges());
  EXPECT_EQ(store.GetInt("coins"), 1000);
  EXPECT_EQ(store.GetString("playerName"), "Ann");

  // Once the folder can be made, the same store saves everything it held.
  std::filesystem::remove(blocker);
  ASSERT_TRUE(store.Save().ok());
  KeyValueStore reopened = KeyValueStore::Open(blocker / KeyValueStore::FILE_NAME);
  EXPECT_EQ(reopened.GetInt("coins"), 1000);
  EXPECT_EQ(reopened.GetString("playerName"), "Ann");
}

TEST_F(KeyValueStoreTest, SaveIntoAReadOnlyFolderFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into read-only folders";
  KeyValueStore store = KeyValueStore::Open(File());
  store.SetInt("coins", 1);
  ASSERT_TRUE(store.Save().ok());
  // Without write permission no file can be created or renamed in the folder, so the save fails
  // even though the old store file itself could be written.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  store.SetInt("coins", 2);
  EXPECT_FALSE(store.Save().ok());
  // Permissions come back before the checks that follow. The failed-save check above is an EXPECT,
  // so this line is reached even if that check fails; a folder left read-only could not be emptied
  // afterwards.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_EQ(KeyValueStore::Open(File()).GetInt("coins"), 1);
  EXPECT_EQ(store.GetInt("coins"), 2);
}

// A disk that fills up in the middle of a save, simulated with a file size limit.
TEST_F(KeyValueStoreTest, SaveOnAFullDiskKeepsTheOldFileAndTheValuesInMemory) {
  KeyValueStore store = KeyValueStore::Open(File());
  store.SetInt("coins", 250);
  ASSERT_TRUE(store.Save().ok());
  const std::string before = ReadFile(File());

  // At 64 KiB this value is far larger than the 4096-byte limit set below, so the save fails while
  // writing, after the file has been opened.
  store.SetString("big", std::string(64 * 1024, 'x'));
  store.SetInt("coins", 1000);

  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. When it is
  // ignored, the write returns an error instead, as it does on a full disk.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = original;
  // Only the soft limit is lowered. The hard limit stays, so a process without special rights can
  // raise the soft one again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit applies to every file this process writes, so nothing but the save runs under it,
  // and both limit and handler are restored before the first check.
  Status saved = store.Save();
  ::setrlimit(RLIMIT_FSIZE, &original);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find("cannot write"), std::string::npos) << saved.message();
  EXPECT_EQ(problems.size(), 1u);
  // The old file is untouched because the failed write went to the temporary file, which is
  // removed as well.
  EXPECT_EQ(ReadFile(File()), before);
  EXPECT_FALSE(std::filesystem::exists(AtomicTempPath(File())));
  EXPECT_EQ(store.GetInt("coins"), 1000);
  EXPECT_TRUE(store.HasUnsavedChanges());

  ASSERT_TRUE(store.Save().ok());
  KeyValueStore reopened = KeyValueStore::Open(File());
  EXPECT_EQ(reopened.GetInt("coins"), 1000);
  EXPECT_EQ(reopened.GetString("big").size(), 64u * 1024);
}

TEST_F(KeyValueStoreTest, SaveCreatesAMissingFolder) {
  KeyValueStore store = KeyValueStore::Open(folder / "a" / "b" / KeyValueStore::FILE_NAME);
  store.SetInt("coins", 5);
  ASSERT_TRUE(store.Save().ok());
  EXPECT_EQ(KeyValueStore::Open(folder / "a" / "b" / KeyValueStore::FILE_NAME).GetInt("coins"), 5);
}

TEST_F(KeyValueStoreTest, SharedStoreIsTheOneSetAndFallsBackToMemory) {
  // The shared store is one pointer for the whole process. The old one is kept here and put back
  // at the end, so other tests in the same process are not affected.
  KeyValueStore* before = KeyValueStore::SetShared(nullptr);
  KeyValueStore::Shared().SetInt("standIn", 1);  // usable, in memory only
  EXPECT_EQ(KeyValueStore::Shared().GetInt("standIn"), 1);
  // Saving a store without a file succeeds and does nothing lasting, so callers of Shared() need
  // no special case for it.
  EXPECT_TRUE(KeyValueStore::Shared().Save().ok());
  EXPECT_TRUE(KeyValueStore::Shared().FilePath().empty());

  KeyValueStore mine = KeyValueStore::Open(File());
  // The in-memory fallback is never handed out as the previous store; while it is in use,
  // SetShared returns null.
  EXPECT_EQ(KeyValueStore::SetShared(&mine), nullptr);
  KeyValueStore::Shared().SetInt("coins", 7);
  // Shared() gives access to `mine` itself and not to a copy, so a value set through one is seen
  // through the other.
  EXPECT_EQ(mine.GetInt("coins"), 7);
  ASSERT_TRUE(KeyValueStore::Shared().Save().ok());
  EXPECT_EQ(KeyValueStore::Open(File()).GetInt("coins"), 7);

  // `mine` is a local object and SetShared does not take it over, so it must be replaced before
  // this scope ends, or Shared() would refer to a destroyed store.
  EXPECT_EQ(KeyValueStore::SetShared(before), &mine);
}

}  // namespace
}  // namespace fourinarow
