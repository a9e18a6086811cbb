// DeviceId: read, validate, or create and store atomically. Random bytes come from getrandom(2), in
// the browser from getentropy (the page's crypto.getRandomValues).
#include "platform/store/DeviceId.h"

#ifdef __EMSCRIPTEN__
#include <unistd.h>
#else
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform/Log.h"
#include "platform/store/AtomicFile.h"

namespace fourinarow {
namespace {

// The file holds the id and a line break; surrounding white space is tolerated when reading.
std::string_view Trim(std::string_view text) {
  // The accepted characters are listed here, so the locale has no influence.
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  // Still a view into the caller's text, which must outlive it.
  return text;
}

// Fills `bytes` from the system's secure random source.
Status FillRandom(unsigned char* bytes, std::size_t size) {
#ifdef __EMSCRIPTEN__
  // getentropy takes at most 256 bytes a call; an id needs 16.
  if (::getentropy(bytes, size) == 0) return Status::Ok();
  return Status(StatusCode::Unavailable, std::string("no secure random source: ") + std::strerror(errno));
#else
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Status(StatusCode::Unavailable, std::string("no secure random source: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return Status::Ok();
#endif
}

}  // namespace

// Uppercase digits are refused too, matching the form Generate writes.
bool DeviceId::IsWellFormed(std::string_view id) {
  if (id.size() != HEX_DIGITS) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::string> DeviceId::Generate() {
  unsigned char bytes[HEX_DIGITS / 2];
  if (Status filled = FillRandom(bytes, sizeof bytes); !filled.ok()) return filled;
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (const unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 0xF];
  }
  return id;
}

Result<std::string> DeviceId::LoadOrCreate(const std::filesystem::path& profileFolder) {
  const std::filesystem::path file = profileFolder / FILE_NAME;
  Result<std::string> stored = ReadWholeFile(file, 4096);
  if (stored.ok()) {
    const std::string_view id = Trim(*stored);
    // The id is a view into `stored`, so it is copied before that goes out of scope.
    if (IsWellFormed(id)) return std::string(id);
    Log::Warning("device id: " + file.string() + " holds no valid id; making a new one");
  } else if (stored.status().code() != static_cast<int>(StatusCode::NotFound)) {
    // A missing file is an ordinary first launch and gets no warning; other read failures do, and
    // a new id then replaces the file if it can be written.
    Log::Warning("device id: " + stored.status().message() + "; making a new one");
  }

  Result<std::string> id = Generate();
  if (!id.ok()) return id.status();
  // The line break is taken off again by Trim on the next load.
  if (Status written = WriteFileAtomically(file, *id + "\n"); !written.ok()) {
    return Status(StatusCode::IoError, "device id not stored: " + written.message());
  }
  return id;
}

}  // namespace fourinarow

namespace fourinarow {

// While storing fails, each call makes a different id, so the caller should ask once and keep the
// result for the whole run.
Result<RunDeviceId> DeviceId::ForRun(const std::filesystem::path& profileFolder) {
  Result<std::string> stored = LoadOrCreate(profileFolder);
  if (stored.ok()) return RunDeviceId{*stored, true};
  Log::Warning("device id: " + stored.status().message() + "; this run uses an id of its own");
  // LoadOrCreate may have failed in the random source itself; this second draw then decides
  // whether the run gets an id at all.
  Result<std::string> fresh = Generate();
  if (!fresh.ok()) return fresh.status();
  return RunDeviceId{*fresh, false};
}

}  // namespace fourinarow
