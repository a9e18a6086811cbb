// ProfileFolder: the override or XDG default, created on first use.
#include "platform/store/ProfileFolder.h"

#include <cstdlib>
#include <system_error>

namespace fourinarow {
namespace {

// The check for null must come first, because getenv returns null for an unset variable and
// reading value[0] would then be undefined.
bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

Result<std::filesystem::path> ProfileFolder::Resolve(const std::string& overrideDir) {
  return Resolve(overrideDir, Environment{std::getenv("XDG_DATA_HOME"), std::getenv("HOME")});
}

Result<std::filesystem::path> ProfileFolder::Resolve(const std::string& overrideDir, const Environment& environment) {
  std::filesystem::path folder;
  std::error_code error;
  if (!overrideDir.empty()) {
    // A relative override is resolved now: "p2" started from /work becomes /work/p2, so a later
    // change of working folder cannot move the profile.
    folder = std::filesystem::absolute(overrideDir, error);
    if (error) return Status(StatusCode::InvalidArgument, "profile folder " + overrideDir + ": " + error.message());
  } else if (IsSet(environment.xdgDataHome) && std::filesystem::path(environment.xdgDataHome).is_absolute()) {
    folder = std::filesystem::path(environment.xdgDataHome) / APP_FOLDER;
  } else if (IsSet(environment.home)) {
    folder = std::filesystem::path(environment.home) / ".local" / "share" / APP_FOLDER;
  } else {
    return Status(StatusCode::NotFound, "no profile folder: HOME is not set; pass --profile DIR");
  }
  // This is a textual clean-up that never looks at the disk: /data/x/../p2/ becomes /data/p2/. The
  // trailing slash leaves an empty filename, which the next step strips; the root folder also has
  // an empty filename but is kept as it is.
  folder = folder.lexically_normal();
  if (folder.filename().empty() && folder.has_parent_path() && folder != folder.root_path()) {
    folder = folder.parent_path();  // "dir/" -> "dir"
  }

  // An already existing folder sets no error here, so the outcome is judged by the error code and
  // the folder test, not by the returned bool.
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    const std::string why = error ? error.message() : "it exists and is not a folder";
    return Status(StatusCode::IoError, "cannot create profile folder " + folder.string() + ": " + why);
  }
  return folder;
}

Result<std::string> ProfileFolder::FindOverride(int argc, const char* const* argv) {
  constexpr std::string_view option = "--profile";
  std::string found;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::string_view value;
    if (argument == option) {
      if (i + 1 >= argc) return Status(StatusCode::InvalidArgument, "--profile needs a folder");
      // Advancing i consumes the value, so the loop does not examine it as an option of its own.
      value = argv[++i];
    } else if (argument.starts_with(option) && argument.size() > option.size() && argument[option.size()] == '=') {
      // Skips the nine characters of the option and the '=': "--profile=/tmp/a" yields "/tmp/a".
      // An argument such as "--profiles" fails the '=' test and is ignored.
      value = argument.substr(option.size() + 1);
    } else {
      continue;
    }
    // Covers both spellings, and returns at once even if a later option would have supplied a
    // folder.
    if (value.empty()) return Status(StatusCode::InvalidArgument, "--profile needs a folder");
    found = std::string(value);  // the last one given wins
  }
  return found;
}

}  // namespace fourinarow
