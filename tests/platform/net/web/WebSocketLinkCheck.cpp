// WebSocketLinkCheck: WebSocketLink in a real browser page against ws_echo_server.py on loopback
// (scripts/check-websocket-link.sh builds and runs it). Each step runs on the page's frame loop;
// the results go to the server in one report at the end: a line "PASS name detail" or "FAIL name
// detail" each, then "DONE ok" or "DONE failed".
//
// Steps: messages both ways (to the page's own origin, the default link), the owner's ping falling
// due, the server's close, a silent server lost at the keep-alive, the client's close, a refused
// port, a refused upgrade, and a silent server lost at the silence limit well before a long
// keep-alive (the owner asked for pings meanwhile, though it kept sending).
#include <emscripten.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/LinkFactory.h"
#include "platform/net/WebSocketLink.h"

namespace {

using namespace fourinarow::net;

void Post(const std::string& report) {
  EM_ASM({ fetch('/result/echo', {method : 'POST', body : UTF8ToString($0)}); }, report.c_str());
}

double Now() { return emscripten_get_now(); }

LinkSettings Settings() {
  LinkSettings settings;
  settings.pingIntervalMs = 300;
  settings.connectTimeoutMs = 3000;
  settings.keepAliveMs = 1500;
  return settings;
}

const LinkAddress ECHO{.host = "unused", .port = 1, .webSocketPath = "/v1/realtime/ws"};
const std::vector<std::string> MESSAGES = {"a", std::string("\0\x01\xff\0", 4), std::string(3000, 'x') + "end"};

struct Check {
  std::unique_ptr<Link> link;
  std::vector<LinkEvent> events;
  int step = 0;
  double since = 0;
  bool failed = false;
  bool sentSilent = false;
  double lastSentAt = 0;
  double pingAskedAfter = -1;  // the silence-limit step: when PingDue() first held
  std::string report;

  void Pass(const std::string& name, const std::string& detail = "") { report += "PASS " + name + " " + detail + "\n"; }
  void Fail(const std::string& name, const std::string& detail) {
    failed = true;
    report += "FAIL " + name + " " + detail + "\n";
  }
  void Next(std::unique_ptr<Link> next = nullptr, const LinkAddress& address = ECHO,
            const LinkSettings& settings = Settings()) {
    events.clear();
    if (next) link = std::move(next);
    if (link && !link->Connect(address, settings)) Fail("connect", "step " + std::to_string(step + 1));
    ++step;
    since = Now();
  }
  bool Closed(LinkCloseCause* cause) const {
    for (const LinkEvent& event : events) {
      if (event.type == LinkEventType::Closed) {
        *cause = event.cause;
        return true;
      }
    }
    return false;
  }
  size_t Messages() const {
    size_t count = 0;
    for (const LinkEvent& event : events) count += event.type == LinkEventType::Message;
    return count;
  }

  void Frame() {
    LinkEvent event;
    while (link && link->Service(event)) events.push_back(event);
    const double waited = Now() - since;
    LinkCloseCause cause = LinkCloseCause::Timeout;
    switch (step) {
      case 0:  // the default link goes to the page's own origin
        Next(MakeLink());
        break;
      case 1:
        if (!link->IsConnected()) {
          if (waited > 5000) Fail("connect", "no Connected event");
          if (waited > 5000 || Closed(&cause)) step = 100;
          break;
        }
        // NOTE: taken before the sends, so the quiet measured here is never shorter than the link's.
        lastSentAt = Now();
        for (const std::string& message : MESSAGES) link->Send(message);
        Pass("connect", "to the page's origin");
        step = 2;
        since = Now();
        break;
      case 2:
        if (Messages() < MESSAGES.size()) {
          if (waited > 5000) {
            Fail("messages", std::to_string(Messages()) + " echoes");
            step = 100;
          }
          break;
        }
        {
          bool same = true;
          size_t i = 0;
          for (const LinkEvent& e : events) {
            if (e.type == LinkEventType::Message) same = same && i < MESSAGES.size() && e.bytes == MESSAGES[i++];
          }
          same ? Pass("messages", "three echoes whole and in order") : Fail("messages", "echoes differ");
        }
        step = 3;
        since = Now();
        break;
      case 3:  // nothing sent since the messages: the owner's ping falls due after the interval
        if (link->PingDue()) {
          const int quiet = static_cast<int>(Now() - lastSentAt);
          quiet >= static_cast<int>(Settings().pingIntervalMs)
              ? Pass("ping-due", "after " + std::to_string(quiet) + " ms without sending")
              : Fail("ping-due", "after " + std::to_string(quiet) + " ms without sending");
          link->NoteRoundTrip(40);
          link->RoundTripMs() == 40 ? Pass("round-trip") : Fail("round-trip", std::to_string(link->RoundTripMs()));
          link->Send("close");  // the server sends its close frame
          step = 4;
          since = Now();
        } else if (waited > 3000) {
          Fail("ping-due", "never");
          step = 100;
        }
        break;
      case 4:
        if (Closed(&cause)) {
          cause == LinkCloseCause::ByServer ? Pass("server-close") : Fail("server-close", std::to_string(int(cause)));
          link->IsActive() ? Fail("server-close", "still active") : void();
          Next();
        } else if (waited > 5000) {
          Fail("server-close", "no Closed event");
          Next();
        }
        break;
      case 5:
        if (link->IsConnected() && !sentSilent) {
          link->Send("silent");  // the server reads on and answers nothing
          sentSilent = true;
          since = Now();
        } else if (Closed(&cause)) {
          (cause == LinkCloseCause::Timeout && waited >= 1400)
              ? Pass("silent-server", "lost after " + std::to_string(static_cast<int>(waited)) + " ms")
              : Fail("silent-server", std::to_string(int(cause)) + " after " + std::to_string(int(waited)) + " ms");
          Next();
        } else if (waited > 8000) {
          Fail("silent-server", "never lost");
          Next();
        }
        break;
      case 6:
        if (link->IsConnected()) {
          link->Close();
          link->IsActive() ? Fail("client-close", "still active") : void();
          link->Send("x") ? Fail("client-close", "sent after the close") : void();
          events.clear();
          step = 7;
          since = Now();
        } else if (waited > 5000) {
          Fail("client-close", "never connected");
          step = 7;
        }
        break;
      case 7:
        if (waited > 500) {
          (events.size() == 1 && Closed(&cause) && cause == LinkCloseCause::ByClient)
              ? Pass("client-close")
              : Fail("client-close", std::to_string(events.size()) + " events");
          Next(WebSocketLinkFactory("http://127.0.0.1:1")());  // nothing listens there
        }
        break;
      case 8:
        if (Closed(&cause)) {
          cause == LinkCloseCause::Refused ? Pass("refused-port") : Fail("refused-port", std::to_string(int(cause)));
          Next(MakeLink(), LinkAddress{.webSocketPath = "/no/such/endpoint"});
        } else if (waited > 5000) {
          Fail("refused-port", "no Closed event");
          step = 100;
        }
        break;
      case 9:
        if (Closed(&cause)) {
          cause == LinkCloseCause::Refused ? Pass("refused-upgrade") : Fail("refused-upgrade", std::to_string(int(cause)));
        } else if (waited > 5000) {
          Fail("refused-upgrade", "no Closed event");
        } else {
          break;
        }
        {
          LinkSettings settings = Settings();
          settings.keepAliveMs = 20000;  // as during a match
          settings.silenceLimitMs = 1000;
          sentSilent = false;
          Next(MakeLink(), ECHO, settings);
        }
        break;
      case 10:  // the owner keeps sending messages the server leaves unanswered
        if (link->IsConnected() && !sentSilent) {
          link->Send("silent");
          lastSentAt = Now();
          sentSilent = true;
          since = Now();
        } else if (Closed(&cause)) {
          (cause == LinkCloseCause::Timeout && waited >= 900 && waited < 5000)
              ? Pass("silence-limit", "lost after " + std::to_string(static_cast<int>(waited)) + " ms")
              : Fail("silence-limit", std::to_string(int(cause)) + " after " + std::to_string(int(waited)) + " ms");
          // Sending more often than the ping interval, the owner is still asked for a ping once the
          // silence passes one and a half intervals.
          (pingAskedAfter >= 1.5 * Settings().pingIntervalMs - 20)
              ? Pass("ping-when-unanswered", "asked after " + std::to_string(static_cast<int>(pingAskedAfter)) + " ms")
              : Fail("ping-when-unanswered", pingAskedAfter < 0 ? "never asked" : "asked too soon");
          step = 100;
        } else if (link->IsConnected()) {
          if (pingAskedAfter < 0 && link->PingDue()) pingAskedAfter = Now() - since;
          if (Now() - lastSentAt >= 200) {
            link->Send("silent");
            lastSentAt = Now();
          }
        } else if (waited > 8000) {
          Fail("silence-limit", "never lost");
          step = 100;
        }
        break;
      case 100:
        link.reset();
        Post(report + (failed ? "DONE failed\n" : "DONE ok\n"));
        step = 101;
        break;
      default: break;
    }
  }
};

Check check;

}  // namespace

int main() {
  emscripten_set_main_loop([] { check.Frame(); }, 100, 0);
  return 0;
}
