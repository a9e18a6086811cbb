// Atomic file replacement over POSIX calls (open, write, fsync, rename).
#include "platform/store/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace fourinarow {
namespace {

Status IoFailure(const std::string& what, const std::filesystem::path& file, int error) {
  return Status(StatusCode::IoError, what + " " + file.string() + ": " + std::strerror(error));
}

// Writes all of `data`, going on after partial writes and interruptions.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::filesystem::path AtomicTempPath(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  return temp;
}

Status WriteFileAtomically(const std::filesystem::path& target, std::string_view contents) {
  const std::filesystem::path temp = AtomicTempPath(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return IoFailure("cannot create", temp, errno);

  if (!WriteAll(fd, contents) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return IoFailure("cannot write", temp, error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return IoFailure("cannot write", temp, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return IoFailure("cannot replace", target, error);
  }

  // The new contents are in place; flushing the folder makes the rename survive a power cut.
  // A failure here cannot be undone and does not lose the data, so it is only logged.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0 || ::fsync(dirFd) != 0) {
    Log::Warning("could not flush folder " + folder.string() + ": " + std::strerror(errno));
  }
  if (dirFd >= 0) ::close(dirFd);
  return Status::Ok();
}

Result<std::string> ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // ENOTDIR: a folder on the way is a file, so this file cannot exist either.
    if (error == ENOENT || error == ENOTDIR) return Status(StatusCode::NotFound, file.string() + " does not exist");
    return IoFailure("cannot open", file, error);
  }
  std::string contents;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return IoFailure("cannot read", file, error);
    }
    if (got == 0) break;
    if (contents.size() + static_cast<std::size_t>(got) > maxBytes) {
      ::close(fd);
      return Status(StatusCode::IoError, file.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return contents;
}

}  // namespace fourinarow
