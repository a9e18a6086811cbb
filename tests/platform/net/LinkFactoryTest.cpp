// The link factory: the platform's default, a factory set at start-up and put back, and the
// WebSocket address of a service derived from the back end's URL.
#include "platform/net/LinkFactory.h"

#include <gtest/gtest.h>

#include "platform/net/EnetLink.h"

namespace fourinarow::net {
namespace {

TEST(WebSocketUrlTest, TheBackEndsHostAndPortWithTheServicePath) {
  struct Case {
    const char* backendUrl;
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"http://127.0.0.1:7350", "/v1/realtime/ws", "ws://127.0.0.1:7350/v1/realtime/ws"},
      {"https://play.example.com", "/v1/chat/ws", "wss://play.example.com/v1/chat/ws"},
      {"https://play.example.com:8443/", "/v1/chat/ws", "wss://play.example.com:8443/v1/chat/ws"},
      {"HTTP://Host:7350", "/v1/realtime/ws", "ws://Host:7350/v1/realtime/ws"},
      {"http://[::1]:7350", "/v1/realtime/ws", "ws://[::1]:7350/v1/realtime/ws"},
      // The back end's own path, query and fragment are not the service's.
      {"http://127.0.0.1:7350/game/index.html?x=1", "/v1/realtime/ws", "ws://127.0.0.1:7350/v1/realtime/ws"},
      {"http://127.0.0.1:7350?x=1", "/v1/chat/ws", "ws://127.0.0.1:7350/v1/chat/ws"},
      {"http://127.0.0.1:7350#top", "/v1/chat/ws", "ws://127.0.0.1:7350/v1/chat/ws"},
      {"http://127.0.0.1:7350", "v1/chat/ws", "ws://127.0.0.1:7350/v1/chat/ws"},
      // Not a back end that can be reached this way.
      {"", "/v1/realtime/ws", ""},
      {"127.0.0.1:7350", "/v1/realtime/ws", ""},
      {"ftp://127.0.0.1:7350", "/v1/realtime/ws", ""},
      {"ws://127.0.0.1:7350", "/v1/realtime/ws", ""},
      {"http://", "/v1/realtime/ws", ""},
      {"http:///v1", "/v1/realtime/ws", ""},
      {"http://:7350", "/v1/realtime/ws", ""},
      {"http://user:secret@127.0.0.1:7350", "/v1/realtime/ws", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.backendUrl) + " + " + c.path);
    EXPECT_EQ(WebSocketUrl(c.backendUrl, c.path), c.url);
  }
}

// A link that only says it was made by the test's factory.
class MarkedLink final : public Link {
 public:
  bool Connect(const LinkAddress&, const LinkSettings&) override { return false; }
  bool Service(LinkEvent&) override { return false; }
  bool Send(const std::string&) override { return false; }
  bool SendCopy(const std::string&) override { return false; }
  void Close() override {}
  void SetKeepAlive(uint32_t) override {}
  bool IsConnected() const override { return false; }
  bool IsActive() const override { return false; }
  int RoundTripMs() const override { return 0; }
  bool PingDue() const override { return false; }
  void NoteRoundTrip(uint32_t) override {}
};

TEST(LinkFactoryTest, TheDesktopDefaultsToEnetUntilAFactoryIsSetAndAnEmptyOnePutsItBack) {
  EXPECT_NE(dynamic_cast<EnetLink*>(MakeLink().get()), nullptr);
  int made = 0;
  SetLinkFactory([&made] {
    ++made;
    return std::make_unique<MarkedLink>();
  });
  EXPECT_NE(dynamic_cast<MarkedLink*>(MakeLink().get()), nullptr);
  EXPECT_NE(dynamic_cast<MarkedLink*>(MakeLink().get()), nullptr);
  EXPECT_EQ(made, 2);
  SetLinkFactory(nullptr);
  EXPECT_NE(dynamic_cast<EnetLink*>(MakeLink().get()), nullptr);
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace fourinarow::net
