// The profile folder: where this copy of the game keeps its preferences and device id.
//
// By default $XDG_DATA_HOME/fourinarow, or ~/.local/share/fourinarow when XDG_DATA_HOME is unset,
// empty or not an absolute path. `--profile DIR` on the command line replaces it, so that two copies
// of the game can run side by side on one machine with separate identities.
//
//   Result<std::string> override = ProfileFolder::FindOverride(argc, argv);
//   Result<std::filesystem::path> folder = ProfileFolder::Resolve(override.ok() ? *override : "");
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace fourinarow {

class ProfileFolder {
 public:
  static constexpr const char* APP_FOLDER = "fourinarow";

  // The environment the default location is derived from; null or empty means unset.
  struct Environment {
    const char* xdgDataHome = nullptr;
    const char* home = nullptr;
  };

  // Picks the folder (the override when not empty, made absolute against the working folder) and
  // creates it with its parents. Errors: no HOME to derive a default from, or a folder that cannot
  // be created (the message says which and why).
  static Result<std::filesystem::path> Resolve(const std::string& overrideDir);
  static Result<std::filesystem::path> Resolve(const std::string& overrideDir, const Environment& environment);

  // The value of `--profile DIR` or `--profile=DIR` among the arguments (argv[0] is skipped), or an
  // empty string when there is none. An option without a value (or an empty one) is an error.
  static Result<std::string> FindOverride(int argc, const char* const* argv);
};

}  // namespace fourinarow
