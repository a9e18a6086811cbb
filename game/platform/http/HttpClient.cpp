// HttpClient: the choice of implementation, made here and nowhere else, and the URL helper both share.
#include "platform/http/HttpClient.h"

#ifdef __EMSCRIPTEN__
#include "platform/http/BrowserHttpClient.h"
#else
#include "platform/http/DesktopHttpClient.h"
#endif

namespace fourinarow {

std::unique_ptr<HttpClient> CreateHttpClient(HttpClientOptions options) {
#ifdef __EMSCRIPTEN__
  return std::make_unique<BrowserHttpClient>(std::move(options));
#else
  return std::make_unique<DesktopHttpClient>(std::move(options));
#endif
}

bool SplitHttpUrl(const std::string& url, std::string* origin, std::string* target) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string name = url.substr(0, scheme);
  if (name != "http" && name != "https") return false;
  size_t path = url.find('/', scheme + 3);
  std::string host = url.substr(scheme + 3, path == std::string::npos ? std::string::npos : path - scheme - 3);
  if (host.empty()) return false;
  *origin = url.substr(0, path == std::string::npos ? url.size() : path);
  *target = path == std::string::npos ? "/" : url.substr(path);
  return true;
}

}  // namespace fourinarow
