// ClientsOverWebSocketCheck: the game's realtime and chat clients in a real browser page, over
// WebSocketLink, against fourinarow-server (scripts/check-websocket-link.sh --server BIN --clients
// PREFIX builds it with the web libraries' protobuf-lite and runs it). The page's query names the
// back end and two players' session tickets: ?server=URL&ann=T1&bob=T2.
//
// Steps: both players authenticate and reach the lobby; Ann creates a room and Bob joins it; Ann's
// event (not a chip's code, which the referee checks) reaches Bob with her actor number; the
// keep-alive's pings give a round trip without reaching OnPong, the game's own ping does; a forged
// ticket ends with InvalidTicket; Bob's chat gets Ann's private message; Ann leaves and Bob is told.
#include <emscripten.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/chat/ChatClient.h"
#include "platform/net/LinkFactory.h"
#include "platform/realtime/RealtimeClient.h"

namespace {

using namespace fourinarow;

std::string Query(const char* name) {
  const std::string script = std::string("new URLSearchParams(location.search).get('") + name + "') || ''";
  return emscripten_run_script_string(script.c_str());
}

void Post(const std::string& report) {
  EM_ASM({ fetch('/result/clients', {method : 'POST', body : UTF8ToString($0)}); }, report.c_str());
}

struct Player : realtime::RealtimeListener {
  void OnConnected(const std::string& id) override { playerId = id; }
  void OnJoinedLobby() override { ++lobbyJoins; }
  void OnJoinedRoom(const realtime::RoomInfo& room) override { roomName = room.name; }
  void OnPlayerEntered(const realtime::RoomPlayer& player, bool) override { entered.push_back(player.nickname); }
  void OnPlayerLeft(int actorNumber, bool) override { left.push_back(actorNumber); }
  void OnEvent(uint8_t code, const realtime::EventContent& content, int sender) override {
    const auto* table = std::get_if<realtime::EventTable>(&content);
    int cell = -1;
    if (table && table->count("cellIndex")) cell = std::get<int32_t>(table->at("cellIndex"));
    events.push_back(std::to_string(code) + " cell " + std::to_string(cell) + " from " + std::to_string(sender));
  }
  void OnPong(uint32_t) override { ++pongs; }
  void OnDisconnected(realtime::DisconnectCause cause, int code, const std::string&) override {
    disconnects.push_back(static_cast<int>(cause));
    lastCode = code;
  }

  std::string playerId, roomName, chatId;
  int lobbyJoins = 0, pongs = 0, lastCode = 0;
  std::vector<std::string> entered, events, messages;
  std::vector<int> left, disconnects;
};

// A player's chat side (the chat listener's OnConnected has the realtime one's signature).
struct ChatSide : chat::ChatListener {
  explicit ChatSide(Player& p) : player(p) {}
  void OnConnected(const std::string& userId) override { player.chatId = userId; }
  void OnPrivateMessage(const std::string& sender, const std::string& text) override {
    player.messages.push_back(sender + ": " + text);
  }
  Player& player;
};

struct Check {
  std::string server = Query("server");
  Player ann, bob, forger;
  ChatSide annChatSide{ann}, bobChatSide{bob};
  realtime::RealtimeClient annClient{&ann}, bobClient{&bob}, forgerClient{&forger};
  chat::ChatClient annChat{&annChatSide}, bobChat{&bobChatSide};
  int step = 0;
  double since = 0;
  bool failed = false;
  std::string report;

  void Pass(const std::string& name, const std::string& detail = "") { report += "PASS " + name + " " + detail + "\n"; }
  void Fail(const std::string& name, const std::string& detail) {
    failed = true;
    report += "FAIL " + name + " " + detail + "\n";
  }
  void Go(int next) {
    step = next;
    since = emscripten_get_now();
  }
  int Waited() const { return static_cast<int>(emscripten_get_now() - since); }

  // Moves on when `done`; fails the step `name` after 10 s.
  void Await(const std::string& name, bool done, const std::function<void()>& next, const std::string& detail = "") {
    if (done) {
      Pass(name, detail);
      next();
    } else if (Waited() > 10000) {
      Fail(name, "not within 10 s");
      Go(100);
    }
  }

  void Frame() {
    annClient.Service();
    bobClient.Service();
    forgerClient.Service();
    annChat.Service();
    bobChat.Service();
    switch (step) {
      case 0:
        net::SetLinkFactory(net::WebSocketLinkFactory(server));
        annClient.Connect("unused", 0, "fourinarow-web-check", "1", Query("ann"), "Ann");
        bobClient.Connect("unused", 0, "fourinarow-web-check", "1", Query("bob"), "Bob");
        Go(1);
        break;
      case 1:
        Await("lobby", ann.lobbyJoins > 0 && bob.lobbyJoins > 0, [&] {
          realtime::RoomOptions options;
          options.maxPlayers = 2;
          annClient.CreateRoom("web-check-room", options);
          Go(2);
        }, "both players authenticated and in the lobby");
        break;
      case 2:
        Await("create-room", annClient.InRoom() && ann.roomName == "web-check-room", [&] {
          bobClient.JoinRoom("web-check-room");
          Go(3);
        });
        break;
      case 3:
        Await("join-room", bobClient.InRoom() && ann.entered == std::vector<std::string>{"Bob"}, [&] {
          annClient.RaiseEvent(42, realtime::EventTable{{"cellIndex", 3}}, realtime::Receivers::Others);
          Go(4);
        }, "Ann sees Bob enter");
        break;
      case 4:
        Await("event", !bob.events.empty(), [&] {
          bob.events[0] == "42 cell 3 from 1" ? Pass("event-content", bob.events[0]) : Fail("event-content", bob.events[0]);
          Go(5);
        });
        break;
      case 5:  // idle: only the keep-alive's pings go out
        if (Waited() >= 2500) {
          (annClient.PingMs() > 0 && ann.pongs == 0)
              ? Pass("keep-alive", "round trip " + std::to_string(annClient.PingMs()) + " ms, no OnPong")
              : Fail("keep-alive", "round trip " + std::to_string(annClient.PingMs()) + " ms, " +
                                       std::to_string(ann.pongs) + " OnPong");
          annClient.SendPing();
          Go(6);
        }
        break;
      case 6:
        Await("game-ping", ann.pongs == 1, [&] {
          forgerClient.Connect("unused", 0, "fourinarow-web-check", "1", "forged", "Eve");
          Go(7);
        }, "the game's own ping reaches OnPong");
        break;
      case 7:
        Await("forged-ticket", !forger.disconnects.empty(), [&] {
          (forger.disconnects[0] == static_cast<int>(realtime::DisconnectCause::InvalidTicket) && forger.lastCode == 32767)
              ? Pass("forged-cause", "InvalidTicket 32767")
              : Fail("forged-cause", std::to_string(forger.disconnects[0]) + " " + std::to_string(forger.lastCode));
          annChat.Connect("unused", 0, "com.example.fourinarow", "1", Query("ann"));
          bobChat.Connect("unused", 0, "com.example.fourinarow", "1", Query("bob"));
          Go(8);
        });
        break;
      case 8:
        Await("chat-connect", annChat.IsConnected() && bobChat.IsConnected(), [&] {
          annChat.SendPrivateMessage(bob.chatId, "hello from the page");
          Go(9);
        });
        break;
      case 9:
        Await("private-message", !bob.messages.empty(), [&] {
          bob.messages[0] == ann.chatId + ": hello from the page" ? Pass("message-content", bob.messages[0])
                                                                  : Fail("message-content", bob.messages[0]);
          annClient.Disconnect();
          Go(10);
        });
        break;
      case 10:
        Await("leave", !ann.disconnects.empty() && !bob.left.empty(), [&] {
          ann.disconnects[0] == static_cast<int>(realtime::DisconnectCause::ClientRequest)
              ? Pass("leave-cause", "ClientRequest; Bob saw actor " + std::to_string(bob.left[0]) + " leave")
              : Fail("leave-cause", std::to_string(ann.disconnects[0]));
          Go(100);
        });
        break;
      case 100:
        bobClient.Disconnect();
        annChat.Disconnect();
        bobChat.Disconnect();
        Post(report + (failed ? "DONE failed\n" : "DONE ok\n"));
        Go(101);
        break;
      default: break;
    }
  }
};

Check* check = nullptr;

}  // namespace

int main() {
  check = new Check();  // NOTE: lives as long as the page
  emscripten_set_main_loop([] { check->Frame(); }, 100, 0);
  return 0;
}
