// Where the profile folder goes, that it is created, and the --profile option.
#include "platform/store/ProfileFolder.h"

#include "StoreTestSupport.h"

namespace fourinarow {
namespace {

// The tests cover two steps that fit together: FindOverride takes the --profile value from the
// arguments, with an empty string for none, and Resolve turns that value into an existing folder
// or an error. An empty override makes Resolve turn to the XDG data home and then to the home
// folder. Both variables are passed in as an Environment, so no test has to change those of the
// process.
class ProfileFolderTest : public StoreFolderTest {};

TEST_F(ProfileFolderTest, PicksTheOverrideThenXdgThenHome) {
  const std::string xdg = (folder / "xdg").string();
  const std::string home = (folder / "home").string();
  struct Case {
    const char* name;
    std::string overrideDir;
    const char* xdgDataHome;
    const char* homeDir;
    std::filesystem::path expected;
  };
  // An override is used as it is, while the other two places get "fourinarow" added. The trailing
  // slash and dot segments must be cleaned away, since std::filesystem compares paths part by part
  // and "mine/" is not equal to "mine". Several cases share a folder, so one that already exists
  // is accepted too.
  const Case cases[] = {
      {"override wins", (folder / "mine").string(), xdg.c_str(), home.c_str(), folder / "mine"},
      {"override with trailing slash", (folder / "mine").string() + "/", xdg.c_str(), home.c_str(), folder / "mine"},
      {"override with dot segments", (folder / "x" / ".." / "mine").string(), nullptr, nullptr, folder / "mine"},
      {"XDG data home", "", xdg.c_str(), home.c_str(), folder / "xdg" / "fourinarow"},
      {"empty XDG data home", "", "", home.c_str(), folder / "home" / ".local" / "share" / "fourinarow"},
      {"relative XDG data home is ignored", "", "relative/dir", home.c_str(),
       folder / "home" / ".local" / "share" / "fourinarow"},
      {"no XDG data home", "", nullptr, home.c_str(), folder / "home" / ".local" / "share" / "fourinarow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::filesystem::path> resolved =
        ProfileFolder::Resolve(c.overrideDir, ProfileFolder::Environment{c.xdgDataHome, c.homeDir});
    ASSERT_TRUE(resolved.ok()) << resolved.status().message();
    EXPECT_EQ(*resolved, c.expected);
    EXPECT_TRUE(std::filesystem::is_directory(*resolved));
  }
}

TEST_F(ProfileFolderTest, RelativeOverrideIsTakenFromTheWorkingFolder) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  Result<std::filesystem::path> resolved = ProfileFolder::Resolve("second-copy", {});
  // The working folder belongs to the whole process, so it is restored before the ASSERT, which
  // would leave the test early on failure.
  std::filesystem::current_path(before);
  ASSERT_TRUE(resolved.ok()) << resolved.status().message();
  EXPECT_EQ(*resolved, folder / "second-copy");
}

TEST_F(ProfileFolderTest, Errors) {
  Result<std::filesystem::path> noHome = ProfileFolder::Resolve("", ProfileFolder::Environment{nullptr, nullptr});
  ASSERT_FALSE(noHome.ok());
  EXPECT_NE(noHome.status().message().find("--profile"), std::string::npos);

  WriteFile(folder / "file", "x");
  // The first path is itself a file and the second lies below one, so neither can be made a
  // folder. The message has to name the path that was asked for.
  for (const std::filesystem::path& blocked : {folder / "file", folder / "file" / "below"}) {
    SCOPED_TRACE(blocked);
    Result<std::filesystem::path> resolved = ProfileFolder::Resolve(blocked.string(), {});
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.status().code(), static_cast<int>(StatusCode::IoError));
    EXPECT_NE(resolved.status().message().find(blocked.string()), std::string::npos) << resolved.status().message();
  }
}

TEST(ProfileFolderArguments, FindsTheOverride) {
  struct Case {
    std::vector<const char*> argv;
    bool ok;
    std::string value;
  };
  // An option that is absent gives success with "", while one without a value is an error. The
  // last of several wins, "--profiles" must not match as a prefix, and the last case proves that
  // the search starts after argv[0].
  const Case cases[] = {
      {{"game"}, true, ""},
      {{"game", "--headless"}, true, ""},
      {{"game", "--profile", "/tmp/p2"}, true, "/tmp/p2"},
      {{"game", "--headless", "--profile=/tmp/p2", "--x"}, true, "/tmp/p2"},
      {{"game", "--profile", "a", "--profile", "b"}, true, "b"},
      {{"game", "--profile"}, false, ""},
      {{"game", "--profile="}, false, ""},
      {{"game", "--profile", ""}, false, ""},
      {{"game", "--profiles", "x"}, true, ""},
      {{"--profile", "argv0 is the program"}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    Result<std::string> found = ProfileFolder::FindOverride(static_cast<int>(c.argv.size()), c.argv.data());
    // This must stop the test on a mismatch, because the value read below exists only in a
    // successful result.
    ASSERT_EQ(found.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*found, c.value);
    }
  }
}

}  // namespace
}  // namespace fourinarow
