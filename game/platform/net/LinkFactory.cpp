// LinkFactory: the factory in use, the platform's default, and the WebSocket URL of a service.
#include "platform/net/LinkFactory.h"

#include <algorithm>
#include <cctype>

#ifdef __EMSCRIPTEN__
#include "platform/net/WebSocketLink.h"
#else
#include "platform/net/EnetLink.h"
#endif

namespace fourinarow::net {
namespace {

LinkFactory& Factory() {
  static LinkFactory factory;
  return factory;
}

std::unique_ptr<Link> MakeDefaultLink() {
#ifdef __EMSCRIPTEN__
  return MakeWebSocketLink(std::string());
#else
  return MakeEnetLink();
#endif
}

}  // namespace

void SetLinkFactory(LinkFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<Link> MakeLink() {
  if (const LinkFactory& factory = Factory()) return factory();
  return MakeDefaultLink();
}

std::string WebSocketUrl(const std::string& backendUrl, const std::string& path) {
  const size_t schemeEnd = backendUrl.find("://");
  if (schemeEnd == std::string::npos) return {};
  std::string scheme = backendUrl.substr(0, schemeEnd);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string wsScheme;
  if (scheme == "http") {
    wsScheme = "ws";
  } else if (scheme == "https") {
    wsScheme = "wss";
  } else {
    return {};
  }
  // The authority ends where the back end's own path, query or fragment begins; those are not kept.
  const size_t hostStart = schemeEnd + 3;
  const size_t hostEnd = backendUrl.find_first_of("/?#", hostStart);
  std::string authority = backendUrl.substr(hostStart, hostEnd == std::string::npos ? std::string::npos
                                                                                      : hostEnd - hostStart);
  if (authority.empty() || authority.front() == ':' || authority.find('@') != std::string::npos) return {};
  std::string servicePath = path.empty() || path.front() != '/' ? "/" + path : path;
  return wsScheme + "://" + authority + servicePath;
}

#ifdef __EMSCRIPTEN__
LinkFactory WebSocketLinkFactory(std::string backendUrl) {
  return [backendUrl = std::move(backendUrl)] { return MakeWebSocketLink(backendUrl); };
}
#endif

}  // namespace fourinarow::net
