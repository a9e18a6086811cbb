// LinkFactory: which kind of Link the realtime and chat clients open, chosen in one place at
// start-up. The default is the platform's: EnetLink on the desktop, WebSocketLink (to the page's
// own origin) in the browser. The composition root sets the browser's to the back end's URL; a test
// sets a fake and puts the default back with SetLinkFactory(nullptr).
//
//   net::SetLinkFactory(net::WebSocketLinkFactory("https://play.example.com"));  // browser start-up
//   std::unique_ptr<net::Link> link = net::MakeLink();                         // in a client
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/net/Link.h"

namespace fourinarow::net {

using LinkFactory = std::function<std::unique_ptr<Link>()>;

// NOTE: main thread only; links already made keep their kind.
void SetLinkFactory(LinkFactory factory);  // an empty factory restores the platform's default
// A new idle link from the factory in use.
std::unique_ptr<Link> MakeLink();

// The WebSocket URL of a service at `path` on the back end whose HTTP URL is `backendUrl`:
// "http://host:port/..." gives "ws://host:port" + path, "https://" gives "wss://". Empty when the
// URL is not http(s) or has no host.
std::string WebSocketUrl(const std::string& backendUrl, const std::string& path);

#ifdef __EMSCRIPTEN__
// Links to the services of the back end at `backendUrl` (empty: the page's own origin).
LinkFactory WebSocketLinkFactory(std::string backendUrl);
#endif

}  // namespace fourinarow::net
