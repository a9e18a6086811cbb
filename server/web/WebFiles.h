// The web game's files, served by fourinarow-server at `/` (`--web DIR`): GET and HEAD of the files
// under one folder, with their content types, gzip for the compressible ones when the client takes
// it (compressed once, kept in a bounded cache that a rebuilt file replaces), a strong ETag with
// `Cache-Control: no-cache` (so a new build is always picked up, and an unchanged file costs a 304),
// and nothing from outside the folder. A value: a request in, an answer out; the HTTP transport
// calls it on a worker, since it reads the disk.
//
//   Result<std::unique_ptr<WebFiles>> files = WebFiles::Open({.root = "build-web/site"});
//   if (!files.ok()) ...;
//   HttpResponse answer = (*files)->Answer(request);   // request.path "/", "/game.wasm", ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Status.h"
#include "server/http/HttpServer.h"

namespace fourinarow::server::web {

struct WebFilesOptions {
  std::string root;  // the folder served at `/`; it must exist
  uint64_t maxFileBytes = 64 * 1024 * 1024;  // a larger file is not served (404, and a warning)
  size_t cacheBytes = 64 * 1024 * 1024;  // the compressed copies kept, in all
};

// What the cache holds, for tests and the log.
struct WebCacheStats {
  uint64_t compressions = 0;  // files compressed since the start
  size_t entries = 0;
  size_t bytes = 0;
};

class WebFiles {
 public:
  // The folder must exist and be a directory; its path is resolved once (symbolic links followed).
  static Result<std::unique_ptr<WebFiles>> Open(WebFilesOptions options);
  ~WebFiles();
  WebFiles(const WebFiles&) = delete;
  WebFiles& operator=(const WebFiles&) = delete;

  // Whether a request path belongs to the web files rather than to the back end: everything but
  // `/v1` and what lies under it.
  static bool Serves(std::string_view path);

  // Answers a GET or HEAD of `request.path` (percent-decoded, as HttpServer gives it), reading
  // `acceptEncoding` and `ifNoneMatch`: 200 with the file, 304 when the ETag matches, 404 for a
  // path that is refused or names no file, 405 for another method, 503 for a file that kept
  // changing while it was read. Safe to call from many threads.
  HttpResponse Answer(const HttpRequest& request) const;

  WebCacheStats CacheStats() const;
  const std::filesystem::path& root() const { return _root; }

 private:
  class GzipCache;

  WebFiles(WebFilesOptions options, std::filesystem::path root);

  WebFilesOptions _options;
  std::filesystem::path _root;  // canonical
  std::unique_ptr<GzipCache> _cache;  // shared by every thread that answers
};

// The Content-Type for a file name, by its extension (application/octet-stream when unknown).
std::string_view ContentTypeFor(std::string_view fileName);
// Whether files of that type are sent gzip-compressed to a client that takes it.
bool IsCompressible(std::string_view fileName);
// Whether an Accept-Encoding header value allows gzip (by name, x-gzip or *, with a q above 0).
bool AcceptsGzip(std::string_view acceptEncoding);
// Whether an If-None-Match header value names `etag` (or is *); weak tags compare by their value.
bool MatchesETag(std::string_view ifNoneMatch, std::string_view etag);
// The path of `requestPath` relative to the root, or nothing when it is refused: not starting with
// '/', holding a backslash, a NUL or another control byte, an empty segment (`//`), `.` or `..`, or a
// segment starting with a dot (hidden files). "/" gives "", a trailing '/' is kept.
std::optional<std::string> RelativeWebPath(std::string_view requestPath);

}  // namespace fourinarow::server::web
