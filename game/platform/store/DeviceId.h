// The stable unique identifier of this device (more exactly: of this profile folder). It is made
// once from the operating system's secure random source, 128 bits written as 32 lowercase hex
// digits, and kept in the file "device-id" of the profile folder, so every later launch reads the
// same id. A file that does not hold such an id is replaced by a new one (one warning line).
//
//   Result<std::string> id = DeviceId::LoadOrCreate(profileFolder);
//   Result<RunDeviceId> run = DeviceId::ForRun(profileFolder);   // run->kept false: not stored
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace fourinarow {

// The device id of one run, and whether it is kept for the next launches.
struct RunDeviceId {
  std::string id;
  bool kept = true;  // false: a fresh id for this run only; the player's progress is not found again
};

class DeviceId {
 public:
  static constexpr const char* FILE_NAME = "device-id";
  static constexpr std::size_t HEX_DIGITS = 32;

  // The id kept in `profileFolder`, made and stored first when there is none. Errors: the random
  // source failed, or a new id could not be stored (then no id is returned, so that the device
  // does not change identity silently at the next launch).
  static Result<std::string> LoadOrCreate(const std::filesystem::path& profileFolder);

  // The id to log in with: the kept one of `profileFolder` (LoadOrCreate), or, when it cannot be
  // stored, a fresh random one for this run only, with `kept` false so that the game can tell the
  // player. Never a fixed id: an error only when the secure random source fails.
  static Result<RunDeviceId> ForRun(const std::filesystem::path& profileFolder);

  // A fresh random id (32 lowercase hex digits) from the secure random source.
  static Result<std::string> Generate();

  // True for exactly 32 lowercase hex digits.
  static bool IsWellFormed(std::string_view id);
};

}  // namespace fourinarow
