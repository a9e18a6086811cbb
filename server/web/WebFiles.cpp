// WebFiles: the path rules, the file read (POSIX, on the calling worker), the answer's headers and
// the cache of gzip copies.
#include "server/web/WebFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/Log.h"

namespace fourinarow::server::web {
namespace fs = std::filesystem;

namespace {

constexpr const char* INDEX_FILE = "index.html";
// A file that changes while it is read is read again this many times before the request fails.
constexpr int READ_ATTEMPTS = 3;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls `each` with every trimmed, non-empty element of a comma-separated header value.
template <typename Each>
void ForEachListElement(std::string_view value, Each each) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view element = Trim(value.substr(0, comma));
    if (!element.empty()) each(element);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

// The extension of the last segment, without the dot, or "".
std::string_view Extension(std::string_view fileName) {
  size_t slash = fileName.rfind('/');
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot + 1);
}

std::string_view BaseName(std::string_view fileName) {
  size_t slash = fileName.rfind('/');
  return slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
}

struct TypeRule {
  std::string_view extension;
  std::string_view contentType;
  bool compressible;
};

constexpr TypeRule TYPES[] = {
    {"html", "text/html; charset=utf-8", true},
    {"htm", "text/html; charset=utf-8", true},
    {"js", "text/javascript", true},
    {"mjs", "text/javascript", true},
    {"wasm", "application/wasm", true},
    {"data", "application/octet-stream", true},
    {"json", "application/json", true},
    {"webmanifest", "application/manifest+json", true},
    {"css", "text/css", true},
    {"svg", "image/svg+xml", true},
    {"txt", "text/plain; charset=utf-8", true},
    {"png", "image/png", false},
    {"ico", "image/x-icon", false},
    {"ttf", "font/ttf", false},
    {"ogg", "audio/ogg", false},
    {"wav", "audio/wav", false},
};

const TypeRule* FindType(std::string_view fileName) {
  std::string_view extension = Extension(fileName);
  for (const TypeRule& rule : TYPES) {
    if (EqualsIgnoringCase(rule.extension, extension)) return &rule;
  }
  return nullptr;
}

bool IsInside(const fs::path& root, const fs::path& candidate) {
  const std::string& base = root.native();
  const std::string& path = candidate.native();
  if (path == base) return true;
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return false;
  return base.back() == '/' || path[base.size()] == '/';
}

int64_t ModifiedNs(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// A strong validator of one version of a file in one encoding.
std::string MakeETag(uint64_t size, int64_t modifiedNs, bool gzip) {
  char text[64];
  std::snprintf(text, sizeof(text), "\"%llx-%llx%s\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(modifiedNs), gzip ? "-gz" : "");
  return text;
}

HttpResponse Plain(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.contentType = "text/plain; charset=utf-8";
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

HttpResponse NotFound() { return Plain(404, "not found\n"); }

// Reads the whole of an open file whose fstat said `size` bytes.
bool ReadAll(int fd, uint64_t size, std::string& bytes) {
  bytes.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file became shorter
    done += static_cast<size_t>(n);
  }
  char extra;
  return pread(fd, &extra, 1, static_cast<off_t>(size)) == 0;  // and not longer
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : _fd(fd) {}
  ~FileDescriptor() {
    if (_fd >= 0) close(_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return _fd; }

 private:
  int _fd;
};

}  // namespace

std::string_view ContentTypeFor(std::string_view fileName) {
  if (EqualsIgnoringCase(BaseName(fileName), "manifest.json")) return "application/manifest+json";
  const TypeRule* rule = FindType(fileName);
  return rule ? rule->contentType : "application/octet-stream";
}

bool IsCompressible(std::string_view fileName) {
  const TypeRule* rule = FindType(fileName);
  return rule && rule->compressible;
}

bool AcceptsGzip(std::string_view acceptEncoding) {
  std::optional<bool> named;  // gzip or x-gzip by name: its q decides
  std::optional<bool> any;  // *
  ForEachListElement(acceptEncoding, [&](std::string_view element) {
    size_t semicolon = element.find(';');
    std::string_view coding = Trim(element.substr(0, semicolon));
    bool allowed = true;
    while (semicolon != std::string_view::npos) {
      element.remove_prefix(semicolon + 1);
      semicolon = element.find(';');
      std::string_view parameter = Trim(element.substr(0, semicolon));
      if (parameter.size() >= 2 && Lower(parameter[0]) == 'q' && parameter[1] == '=') {
        std::string number(Trim(parameter.substr(2)));
        char* end = nullptr;
        double q = std::strtod(number.c_str(), &end);
        allowed = end != number.c_str() && *end == '\0' && q > 0;
      }
    }
    if (EqualsIgnoringCase(coding, "gzip") || EqualsIgnoringCase(coding, "x-gzip")) {
      named = named.value_or(false) || allowed;
    } else if (coding == "*") {
      any = allowed;
    }
  });
  if (named) return *named;
  return any.value_or(false);
}

bool MatchesETag(std::string_view ifNoneMatch, std::string_view etag) {
  bool matches = false;
  ForEachListElement(ifNoneMatch, [&](std::string_view tag) {
    if (tag == "*") matches = true;
    if (tag.size() > 2 && tag[0] == 'W' && tag[1] == '/') tag.remove_prefix(2);
    if (tag == etag) matches = true;
  });
  return matches;
}

std::optional<std::string> RelativeWebPath(std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return std::nullopt;
  std::string_view rest = requestPath.substr(1);
  for (char c : rest) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') return std::nullopt;
  }
  std::string_view segments = rest;
  while (!segments.empty()) {
    size_t slash = segments.find('/');
    std::string_view segment = segments.substr(0, slash);
    // An empty segment (`//`) and any name starting with a dot: `.`, `..`, hidden files.
    if (segment.empty() || segment.front() == '.') return std::nullopt;
    if (slash == std::string_view::npos) break;
    segments.remove_prefix(slash + 1);  // a trailing '/' leaves nothing: the folder's index
  }
  return std::string(rest);
}

// Gzip copies by canonical path; an entry counts only for the size and modification time it was
// made from, and the least recently used go first when the bytes pass the bound.
class WebFiles::GzipCache {
 public:
  explicit GzipCache(size_t maxBytes) : _maxBytes(maxBytes) {}

  // The copy of that version when it is kept, else null (without waiting for a compression).
  std::shared_ptr<const std::string> Find(const std::string& path, uint64_t size, int64_t modifiedNs) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _byPath.find(path);
    if (found == _byPath.end() || found->second->size != size || found->second->modifiedNs != modifiedNs) return nullptr;
    _entries.splice(_entries.begin(), _entries, found->second);
    return found->second->gzip;
  }

  // The copy of the version whose bytes are given: kept, or compressed now (once, however many
  // threads ask for it at the same time).
  std::shared_ptr<const std::string> Get(const std::string& path, uint64_t size, int64_t modifiedNs,
                                         const std::string& bytes) {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      auto found = _byPath.find(path);
      if (found != _byPath.end() && found->second->size == size && found->second->modifiedNs == modifiedNs) {
        _entries.splice(_entries.begin(), _entries, found->second);
        return found->second->gzip;
      }
      if (!_compressing.contains(path)) break;
      _compressed.wait(lock);
    }
    _compressing.insert(path);
    ++_compressions;
    lock.unlock();
    auto gzip = std::make_shared<const std::string>(Gzip(bytes));
    lock.lock();
    _compressing.erase(path);
    Insert(path, size, modifiedNs, gzip);
    lock.unlock();
    _compressed.notify_all();
    return gzip;
  }

  WebCacheStats Stats() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return {_compressions, _entries.size(), _bytes};
  }

 private:
  struct Entry {
    std::string path;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    std::shared_ptr<const std::string> gzip;
  };

  // Under the lock.
  void Insert(const std::string& path, uint64_t size, int64_t modifiedNs, std::shared_ptr<const std::string> gzip) {
    if (auto old = _byPath.find(path); old != _byPath.end()) Erase(old->second);
    if (gzip->size() > _maxBytes) return;  // served, never kept
    while (!_entries.empty() && _bytes + gzip->size() > _maxBytes) Erase(std::prev(_entries.end()));
    _bytes += gzip->size();
    _entries.push_front({path, size, modifiedNs, std::move(gzip)});
    _byPath[path] = _entries.begin();
  }

  void Erase(std::list<Entry>::iterator entry) {
    _bytes -= entry->gzip->size();
    _byPath.erase(entry->path);
    _entries.erase(entry);
  }

  static std::string Gzip(const std::string& bytes) {
    z_stream stream{};
    // 15 window bits plus 16: a gzip wrapper rather than zlib's. zlib's default level (6): on 6 MiB
    // of machine code it took 0.24 s for 2.63 MB, where level 9 took 0.66 s for 0.4 % less, and the
    // first request after every rebuild waits for it.
    int started = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    if (started != Z_OK) std::abort();  // only out of memory
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    if (result != Z_STREAM_END) std::abort();  // deflateBound leaves room for everything
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }

  const size_t _maxBytes;
  // NOTE: guards everything below. Compression runs outside it, its path in _compressing meanwhile,
  // so that another thread asking for the same file waits for the result instead of compressing again.
  mutable std::mutex _mutex;
  std::condition_variable _compressed;
  std::list<Entry> _entries;  // the most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> _byPath;
  std::unordered_set<std::string> _compressing;
  size_t _bytes = 0;
  uint64_t _compressions = 0;
};

Result<std::unique_ptr<WebFiles>> WebFiles::Open(WebFilesOptions options) {
  std::error_code ec;
  fs::path root = fs::canonical(options.root, ec);
  if (ec) return Status(StatusCode::NotFound, "--web " + options.root + ": " + ec.message());
  if (!fs::is_directory(root, ec)) return Status(StatusCode::InvalidArgument, "--web " + options.root + " is not a folder");
  return std::unique_ptr<WebFiles>(new WebFiles(std::move(options), std::move(root)));
}

WebFiles::WebFiles(WebFilesOptions options, fs::path root)
    : _options(std::move(options)), _root(std::move(root)), _cache(std::make_unique<GzipCache>(_options.cacheBytes)) {}

WebFiles::~WebFiles() = default;

bool WebFiles::Serves(std::string_view path) { return path != "/v1" && !path.starts_with("/v1/"); }

WebCacheStats WebFiles::CacheStats() const { return _cache->Stats(); }

HttpResponse WebFiles::Answer(const HttpRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse refused = Plain(405, "only GET and HEAD\n");
    refused.headers.emplace_back("Allow", "GET, HEAD");
    return refused;
  }
  std::optional<std::string> relative = RelativeWebPath(request.path);
  if (!relative) return NotFound();
  // Every symbolic link is resolved before the check, so that none leads out of the folder.
  std::error_code ec;
  fs::path file = fs::canonical(relative->empty() ? _root : _root / *relative, ec);
  if (ec || !IsInside(_root, file)) return NotFound();
  if (fs::is_directory(file, ec)) {
    file = fs::canonical(file / INDEX_FILE, ec);
    if (ec || !IsInside(_root, file)) return NotFound();
  }
  const TypeRule* type = FindType(file.native());
  const bool compressible = type && type->compressible;
  const bool gzip = compressible && AcceptsGzip(request.acceptEncoding);

  for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
    // NOTE: O_NOFOLLOW: a link put in the file's place since the check is refused, not followed.
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer (it is refused below).
    FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat before {};
    if (fd.get() < 0 || fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return NotFound();
    const auto size = static_cast<uint64_t>(before.st_size);
    if (size > _options.maxFileBytes) {
      Log::Warning("web: " + EscapeForLog(file.native()) + " is larger than the " +
                   std::to_string(_options.maxFileBytes) + " bytes served");
      return NotFound();
    }
    const std::string etag = MakeETag(size, ModifiedNs(before), gzip);
    HttpResponse response;
    response.contentType = std::string(ContentTypeFor(file.native()));
    response.headers = {{"ETag", etag}, {"Cache-Control", "no-cache"}, {"X-Content-Type-Options", "nosniff"}};
    if (compressible) response.headers.emplace_back("Vary", "Accept-Encoding");
    if (MatchesETag(request.ifNoneMatch, etag)) {
      response.status = 304;
      return response;
    }
    // A kept copy needs no read.
    if (gzip) {
      if (std::shared_ptr<const std::string> copy = _cache->Find(file.native(), size, ModifiedNs(before))) {
        response.headers.emplace_back("Content-Encoding", "gzip");
        response.sharedBody = std::move(copy);
        return response;
      }
    }
    std::string bytes;
    struct stat after {};
    if (!ReadAll(fd.get(), size, bytes) || fstat(fd.get(), &after) != 0 || after.st_size != before.st_size ||
        ModifiedNs(after) != ModifiedNs(before)) {
      continue;  // written to while being read: read the new version
    }
    if (gzip) {
      response.headers.emplace_back("Content-Encoding", "gzip");
      response.sharedBody = _cache->Get(file.native(), size, ModifiedNs(before), bytes);
    } else {
      response.body = std::move(bytes);
    }
    return response;
  }
  Log::Warning("web: " + EscapeForLog(file.native()) + " kept changing while it was read");
  HttpResponse busy = Plain(503, "the file is being rewritten\n");
  busy.retryAfterSeconds = 1;
  return busy;
}

}  // namespace fourinarow::server::web
