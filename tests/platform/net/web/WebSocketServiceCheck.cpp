// WebSocketServiceCheck: WebSocketLink in a real browser page against fourinarow-server's WebSocket
// endpoints (scripts/check-websocket-link.sh --server BIN builds and runs it). The envelopes are
// written and read by hand from the wire format of protocol/*.proto, so the page needs no protobuf
// library. The page's query names the back end and a session ticket: ?server=URL&ticket=T.
//
// Steps: the realtime service authenticates and answers a ping; pings on the ping interval keep a
// connection past the server's peer timeout; a silent page is cut by the server (its peer timeout
// and the grace it adds, so that a client's own keep-alive gives up first: this page's is longer); a
// forged ticket gets the Disconnected notice and then the server's close; the chat service
// authenticates.
#include <emscripten.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/net/LinkFactory.h"
#include "platform/net/WebSocketLink.h"

namespace {

using namespace fourinarow::net;

// ---- The wire format, as far as these envelopes need it ----------------------------------------

void Varint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}
std::string Number(int field, uint64_t value) {
  std::string out;
  Varint(out, static_cast<uint64_t>(field) << 3);
  Varint(out, value);
  return out;
}
std::string Bytes(int field, const std::string& bytes) {
  std::string out;
  Varint(out, (static_cast<uint64_t>(field) << 3) | 2);
  Varint(out, bytes.size());
  return out + bytes;
}

// The top-level fields of a message: varints and length-delimited ones; `ok` false on anything else.
struct Fields {
  std::map<int, uint64_t> numbers;
  std::map<int, std::string> bytes;
  bool ok = true;
};
Fields Parse(const std::string& data) {
  Fields fields;
  size_t at = 0;
  auto varint = [&](uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && at < data.size(); shift += 7) {
      const auto byte = static_cast<uint8_t>(data[at++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return true;
    }
    return false;
  };
  while (at < data.size() && fields.ok) {
    uint64_t key = 0, value = 0;
    if (!varint(key)) fields.ok = false;
    const int field = static_cast<int>(key >> 3);
    if ((key & 7) == 0 && varint(value)) {
      fields.numbers[field] = value;
    } else if ((key & 7) == 2 && varint(value) && at + value <= data.size()) {
      fields.bytes[field] = data.substr(at, value);
      at += value;
    } else {
      fields.ok = false;
    }
  }
  return fields;
}

// Realtime: Envelope{version 1, request 2, reply 3, notification 4}; Request{request_id 1,
// authenticate 10, ping 11}; Reply{request_id 1, authenticated 10, pong 11}; Notification{disconnected 18}.
std::string RealtimeRequest(uint32_t id, int operation, const std::string& body) {
  return Number(1, 1) + Bytes(2, Number(1, id) + Bytes(operation, body));
}
std::string RealtimeAuthenticate(const std::string& ticket, uint32_t peerTimeoutMs) {
  return RealtimeRequest(1, 10,
                         Bytes(1, "fourinarow") + Bytes(2, "web-check") + Bytes(3, ticket) + Bytes(4, "Web") +
                             Number(5, peerTimeoutMs));
}
std::string RealtimePing(uint32_t id) { return RealtimeRequest(id, 11, Number(1, 12345)); }
// Chat: ChatEnvelope{version 1, request 2, reply 3}; ChatRequest{request_id 1, authenticate 10};
// ChatAuthenticate{application_id 1, chat_version 2, session_ticket 3, peer_timeout_ms 4}.
std::string ChatAuthenticate(const std::string& ticket) {
  return Number(1, 1) +
         Bytes(2, Number(1, 1) + Bytes(10, Bytes(1, "com.example.fourinarow") + Bytes(2, "1") + Bytes(3, ticket) +
                                                Number(4, 10000)));
}

// The body `kind` of the envelope's part `part` (3 reply, 4 notification), when there is one.
bool Has(const std::string& envelope, int part, int kind, Fields* body = nullptr) {
  Fields outer = Parse(envelope);
  if (!outer.ok || !outer.bytes.count(part)) return false;
  Fields inner = Parse(outer.bytes[part]);
  if (!inner.ok || !inner.bytes.count(kind)) return false;
  if (body) *body = Parse(inner.bytes[kind]);
  return true;
}

// ---- The steps ---------------------------------------------------------------------------------

std::string Query(const char* name) {
  const std::string script = std::string("new URLSearchParams(location.search).get('") + name + "') || ''";
  return emscripten_run_script_string(script.c_str());
}

void Post(const std::string& report) {
  EM_ASM({ fetch('/result/service', {method : 'POST', body : UTF8ToString($0)}); }, report.c_str());
}

LinkSettings Settings(uint32_t keepAliveMs) {
  LinkSettings settings;
  settings.pingIntervalMs = 500;
  settings.connectTimeoutMs = 5000;
  settings.keepAliveMs = keepAliveMs;
  return settings;
}

const LinkAddress REALTIME{.host = "", .port = 0, .webSocketPath = "/v1/realtime/ws"};
const LinkAddress CHAT{.host = "", .port = 0, .webSocketPath = "/v1/chat/ws"};

struct Check {
  std::string server = Query("server");
  std::string ticket = Query("ticket");
  std::unique_ptr<Link> link;
  int step = 0;
  double since = 0;
  bool sent = false;
  bool notice = false;
  int pings = 0;
  bool failed = false;
  std::string report;

  void Pass(const std::string& name, const std::string& detail = "") { report += "PASS " + name + " " + detail + "\n"; }
  void Fail(const std::string& name, const std::string& detail) {
    failed = true;
    report += "FAIL " + name + " " + detail + "\n";
  }
  void Start(int next, const LinkAddress& address, uint32_t keepAliveMs) {
    link = WebSocketLinkFactory(server)();
    if (!link->Connect(address, Settings(keepAliveMs))) Fail("connect", "step " + std::to_string(next));
    Go(next);
  }
  void Go(int next) {
    step = next;
    since = emscripten_get_now();
    sent = false;
  }
  int Waited() const { return static_cast<int>(emscripten_get_now() - since); }
  void Finish() {
    link.reset();
    Post(report + (failed ? "DONE failed\n" : "DONE ok\n"));
    step = 1000;
  }

  // One event of this frame.
  void Handle(const LinkEvent& event) {
    const std::string cause = std::to_string(static_cast<int>(event.cause));
    switch (step) {
      case 1:  // authenticate
        if (event.type == LinkEventType::Connected) link->Send(RealtimeAuthenticate(ticket, 2000));
        if (event.type == LinkEventType::Message && Has(event.bytes, 3, 10)) {
          Pass("realtime-authenticate");
          link->Send(RealtimePing(2));
          Go(2);
        }
        if (event.type == LinkEventType::Closed) {
          Fail("realtime-authenticate", "closed, cause " + cause);
          Finish();
        }
        break;
      case 2:  // the ping's pong
        if (event.type == LinkEventType::Message) {
          if (Has(event.bytes, 3, 11) && Parse(Parse(event.bytes).bytes[3]).numbers[1] == 2) {
            Pass("realtime-ping", "the pong answers request 2");
            Go(3);
          }
        }
        if (event.type == LinkEventType::Closed) {
          Fail("realtime-ping", "closed, cause " + cause);
          Finish();
        }
        break;
      case 3:  // pinging past the peer timeout
        if (event.type == LinkEventType::Closed) {
          Fail("pinged-past-peer-timeout", "closed after " + std::to_string(Waited()) + " ms, cause " + cause);
          Finish();
        }
        break;
      case 4:  // silent
        if (event.type == LinkEventType::Message) notice = true;
        if (event.type == LinkEventType::Closed) {
          const int waited = Waited();
          (waited >= 1500 && waited < 14000)
              ? Pass("silent-cut", "after " + std::to_string(waited) + " ms, cause " + cause +
                                       (notice ? ", a notice first" : ", no notice"))
              : Fail("silent-cut", "after " + std::to_string(waited) + " ms, cause " + cause);
          notice = false;
          Start(5, REALTIME, 10000);
        }
        break;
      case 5: {  // a forged ticket
        Fields disconnected;
        if (event.type == LinkEventType::Connected) link->Send(RealtimeAuthenticate("forged", 2000));
        if (event.type == LinkEventType::Message && Has(event.bytes, 4, 18, &disconnected)) {
          notice = true;
          disconnected.numbers[1] == 2 ? Pass("forged-notice", "InvalidTicket, code " +
                                                                    std::to_string(disconnected.numbers[2]))
                                       : Fail("forged-notice", "cause " + std::to_string(disconnected.numbers[1]));
        }
        if (event.type == LinkEventType::Closed) {
          (notice && event.cause == LinkCloseCause::ByServer)
              ? Pass("forged-close", "the server's close after its notice")
              : Fail("forged-close", "cause " + cause + (notice ? "" : ", no notice before"));
          Start(6, CHAT, 10000);
        }
        break;
      }
      case 6:  // the chat service
        if (event.type == LinkEventType::Connected) link->Send(ChatAuthenticate(ticket));
        if (event.type == LinkEventType::Message && Has(event.bytes, 3, 10)) {
          Pass("chat-authenticate");
          link->Close();
          Go(7);
        }
        if (event.type == LinkEventType::Closed && step == 6) {
          Fail("chat-authenticate", "closed, cause " + cause);
          Finish();
        }
        break;
      case 7:
        if (event.type == LinkEventType::Closed) {
          event.cause == LinkCloseCause::ByClient ? Pass("chat-close") : Fail("chat-close", "cause " + cause);
          Finish();
        }
        break;
      default: break;
    }
  }

  void Frame() {
    if (step == 0) {
      if (server.empty() || ticket.empty()) {
        Fail("query", "no server or ticket");
        Finish();
        return;
      }
      Start(1, REALTIME, 10000);
    }
    LinkEvent event;
    while (step < 1000 && link && link->Service(event)) Handle(event);
    if (step == 3) {
      // The server's peer timeout is 2 s: pings on the link's interval keep it for 5 s.
      if (link->PingDue()) {
        link->Send(RealtimePing(static_cast<uint32_t>(10 + pings++)));
      }
      if (Waited() >= 5000) {
        Pass("pinged-past-peer-timeout", std::to_string(pings) + " pings in 5 s");
        Go(4);
      }
    }
    if (step < 1000 && Waited() > 15000) {
      Fail("step-" + std::to_string(step), "nothing happened for 15 s");
      Finish();
    }
  }
};

Check check;

}  // namespace

int main() {
  emscripten_set_main_loop([] { check.Frame(); }, 100, 0);
  return 0;
}
