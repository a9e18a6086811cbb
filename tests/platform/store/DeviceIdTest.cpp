// The device id: made once, then the same on every launch; a damaged file gets a new id; a folder
// that cannot keep it gives each run a random id of its own.
#include "platform/store/DeviceId.h"

#include <set>

#include "StoreTestSupport.h"

namespace fourinarow {
namespace {

// Each test drives the DeviceId functions against real files in the fixture's folder and compares
// the returned id with the bytes left on disk. LoadOrCreate reads or writes the id file, Generate
// makes an id without being given a folder, and ForRun adds whether the id was kept. Reported
// problems gather in the shared `problems` list, so a test that counts them per case must clear it
// first.
class DeviceIdTest : public StoreFolderTest {
 protected:
  std::filesystem::path File() const { return folder / DeviceId::FILE_NAME; }
};

TEST_F(DeviceIdTest, MadeOnceAndKept) {
  ASSERT_FALSE(std::filesystem::exists(File()));
  Result<std::string> first = DeviceId::LoadOrCreate(folder);
  ASSERT_TRUE(first.ok()) << first.status().message();
  EXPECT_TRUE(DeviceId::IsWellFormed(*first)) << *first;
  EXPECT_EQ(ReadFile(File()), *first + "\n");

  for (int launch = 0; launch < 3; ++launch) {
    Result<std::string> again = DeviceId::LoadOrCreate(folder);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
  }
  EXPECT_TRUE(problems.empty());
}

TEST_F(DeviceIdTest, IdsAreDistinct) {
  std::set<std::string> ids;
  // The set drops duplicates, so its size reaches 1000 only if no two ids were equal.
  for (int i = 0; i < 1000; ++i) {
    Result<std::string> id = DeviceId::Generate();
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(DeviceId::IsWellFormed(*id)) << *id;
    ids.insert(*id);
  }
  EXPECT_EQ(ids.size(), 1000u);

  std::filesystem::create_directory(folder / "other");
  // The id belongs to the folder, not to the process: two folders used in one run must not share
  // one.
  EXPECT_NE(*DeviceId::LoadOrCreate(folder), *DeviceId::LoadOrCreate(folder / "other"));
}

TEST_F(DeviceIdTest, AcceptsItsOwnFileWithWhitespaceAndReplacesAnythingElse) {
  const std::string good = "0123456789abcdef0123456789abcdef";
  WriteFile(File(), "  " + good + "\r\n\n");
  EXPECT_EQ(*DeviceId::LoadOrCreate(folder), good);
  EXPECT_TRUE(problems.empty());

  // Each entry breaks one part of the format of 32 lower-case hex digits. For example, substr(0,
  // 31) is one digit short and good + "0" one too long; the 32 NULs have the right length but the
  // wrong characters, and the 5000 letters are valid digits with only the length wrong.
  const std::string damaged[] = {
      "", "\n", good.substr(0, 31), good + "0", "0123456789ABCDEF0123456789ABCDEF",
      "0123456789abcdef 0123456789abcdef", "g123456789abcdef0123456789abcdef", std::string(32, '\0'),
      std::string(5000, 'a'),
  };
  for (const std::string& contents : damaged) {
    SCOPED_TRACE(testing::PrintToString(contents.substr(0, 40)));
    problems.clear();
    WriteFile(File(), contents);
    Result<std::string> id = DeviceId::LoadOrCreate(folder);
    ASSERT_TRUE(id.ok()) << id.status().message();
    EXPECT_TRUE(DeviceId::IsWellFormed(*id));
    EXPECT_EQ(ReadFile(File()), *id + "\n");
    // Replacing a damaged id is reported once, even for an empty file, while a missing file in
    // MadeOnceAndKept is created without any report.
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_EQ(*DeviceId::LoadOrCreate(folder), *id);  // and kept from then on
  }
}

TEST_F(DeviceIdTest, AnIdThatCannotBeStoredIsAnError) {
  // A regular file stands where the folder should be, so nothing can be created below it,
  // whichever user runs the test.
  WriteFile(folder / "file", "x");
  Result<std::string> id = DeviceId::LoadOrCreate(folder / "file");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.status().code(), static_cast<int>(StatusCode::IoError));
}

TEST_F(DeviceIdTest, ARunWhoseIdCannotBeStoredGetsARandomOneAndKnowsIt) {
  // ForRun comes first on an empty folder, so it has to create the id file itself; the
  // LoadOrCreate below then proves that the id reached the disk.
  Result<RunDeviceId> kept = DeviceId::ForRun(folder);
  ASSERT_TRUE(kept.ok()) << kept.status().message();
  EXPECT_TRUE(kept->kept);
  EXPECT_EQ(kept->id, *DeviceId::LoadOrCreate(folder)) << "the stored id, the same at the next launch";

  WriteFile(folder / "file", "x");
  std::set<std::string> seen;
  for (int run = 0; run < 3; ++run) {
    Result<RunDeviceId> unkept = DeviceId::ForRun(folder / "file");
    ASSERT_TRUE(unkept.ok()) << unkept.status().message();
    EXPECT_FALSE(unkept->kept);
    EXPECT_TRUE(DeviceId::IsWellFormed(unkept->id)) << unkept->id;
    EXPECT_NE(unkept->id, "unknown-device");
    seen.insert(unkept->id);
  }
  EXPECT_EQ(seen.size(), 3u) << "every such run is a device of its own, never a shared account";
}

}  // namespace
}  // namespace fourinarow
