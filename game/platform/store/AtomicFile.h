// Whole-file replacement that a crash cannot tear: the new contents go to a temporary file beside
// the target, which is flushed to disk (fsync) and renamed over the target; then the directory is
// flushed so the rename itself is durable. At any moment the target holds either its old or its
// new contents. On failure the temporary file is removed and the target is untouched.
//
//   Status saved = WriteFileAtomically(folder / "device-id", id + "\n");
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace fourinarow {

// The temporary file used while replacing `target`: the target's name followed by ".tmp".
std::filesystem::path AtomicTempPath(const std::filesystem::path& target);

// Replaces `target` with `contents`. The parent folder must exist. Errors are IoError Statuses whose
// message names the file and the operating system's reason ("No space left on device").
Status WriteFileAtomically(const std::filesystem::path& target, std::string_view contents);

// Reads a whole file. NotFound when it does not exist (or a folder on its path is a file); IoError
// when it cannot be read or holds more than `maxBytes` bytes (which are then not read into memory).
Result<std::string> ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace fourinarow
