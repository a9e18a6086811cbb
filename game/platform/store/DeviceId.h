// The stable unique identifier of this device (more exactly: of this profile folder). It is made
// once from the operating system's secure random source, 128 bits written as 32 lowercase hex
// digits, and kept in the file "device-id" of the profile folder, so every later launch reads the
// same id. A file that does not hold such an id is replaced by a new one (one warning line).
//
//   Result<std::string> id = DeviceId::LoadOrCreate(profileFolder);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace fourinarow {

class DeviceId {
 public:
  static constexpr const char* FILE_NAME = "device-id";
  static constexpr std::size_t HEX_DIGITS = 32;

  // The id kept in `profileFolder`, made and stored first when there is none. Errors: the random
  // source failed, or a new id could not be stored (then no id is returned, so that the device
  // does not change identity silently at the next launch).
  static Result<std::string> LoadOrCreate(const std::filesystem::path& profileFolder);

  // A fresh random id (32 lowercase hex digits) from the secure random source.
  static Result<std::string> Generate();

  // True for exactly 32 lowercase hex digits.
  static bool IsWellFormed(std::string_view id);
};

}  // namespace fourinarow
