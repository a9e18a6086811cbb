// The game's client of the chat and presence service (server/chat): one connection (a net::Link:
// ENet on the desktop, a WebSocket in the browser), serviced once per frame on the main thread, that
// authenticates with the back end's session ticket and then sets the own status, follows friends'
// status, sends private messages, subscribes to and publishes on channels, and receives push
// notifications addressed to this player. Notifications reach the listener during Service();
// nothing runs on another thread and no engine object is involved.
//
//   ChatClient chat(&listener);
//   chat.Connect("127.0.0.1", 7400, "com.example.fourinarow", "1", ticket);   // login's "chatAddress"
//   every frame: chat.Service();
//   listener.OnConnected(me): chat.Subscribe({"friends_com.example.fourinarow"});
//                             chat.AddFriends({"9F86D081884C7D65"});
//   chat.SetOnlineStatus(protocol::UserStatus::Online, "in the lobby");
//   chat.SendPrivateMessage("9F86D081884C7D65", "{...}|CHALLENGEFRIEND");
//   listener.OnStatusUpdate({userId, status, ...}), OnPrivateMessage(sender, text), ...
//   chat.Disconnect();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/chat/ChatTypes.h"

namespace fourinarow::net {
class Link;
struct LinkEvent;
}  // namespace fourinarow::net

namespace fourinarow::protocol::chat {
class ChatEnvelope;
class ChatRequest;
}  // namespace fourinarow::protocol::chat

namespace fourinarow::chat {

class ChatClient {
 public:
  // The link's keep-alive ping while nothing else is sent; where the link cannot ping by itself (the
  // browser) the client sends a Ping request instead, whose pong does not reach OnPong.
  static constexpr uint32_t PING_INTERVAL_MS = 1000;
  static constexpr uint32_t CONNECT_TIMEOUT_MS = 10000;
  static constexpr uint32_t DEFAULT_KEEP_ALIVE_SECONDS = 60;
  // The service's WebSocket endpoint on the back end's HTTP port.
  static constexpr const char* CHAT_WS_PATH = "/v1/chat/ws";

  explicit ChatClient(ChatListener* listener);
  ~ChatClient();  // disconnects at once
  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  // Starts connecting; false when the address cannot be resolved or the link fails. OnConnected
  // follows once the server accepted the ticket (the player then shows as online to its followers),
  // or OnDisconnected when it did not. `host`:`port` is the service's ENet address; a WebSocket link
  // goes to the back end's CHAT_WS_PATH instead.
  bool Connect(const std::string& host, int port, const std::string& appId, const std::string& chatVersion,
               const std::string& ticket);
  // Sends and receives without blocking; calls the listener.
  void Service();
  // Leaves at once (followers see the player go offline); OnDisconnected(ClientRequest) follows in
  // the next Service().
  void Disconnect();

  // The operations; each returns false (and sends nothing) when the client is not connected or an
  // argument is outside the limits of protocol/ChatCodes.h (too long, empty, too many).
  // `message` absent: the status message stays as it was.
  bool SetOnlineStatus(int status, std::optional<std::string> message = std::nullopt);
  // Follows these players; ids not on the back-end friends list come back in a FollowRefused notice.
  bool AddFriends(const std::vector<std::string>& userIds);
  bool RemoveFriends(const std::vector<std::string>& userIds);
  // Delivered only while the addressee is connected; dropped without a word otherwise.
  bool SendPrivateMessage(const std::string& userId, const std::string& text);
  bool Subscribe(const std::vector<std::string>& channels);
  bool Unsubscribe(const std::vector<std::string>& channels);
  bool Publish(const std::string& channel, const std::string& text);
  bool SendPing();  // OnPong follows with the measured round trip
  // Seconds a silent connection survives, on both ends (clamped by the server to 2..120 s).
  void SetKeepAlive(uint32_t seconds);

  ChatState State() const { return _state; }
  bool IsConnected() const { return _state == ChatState::Connected; }
  // The player id the server took from the ticket (empty before OnConnected).
  const std::string& UserId() const { return _userId; }
  // Channels this client is subscribed to (after the server's answer).
  const std::vector<std::string>& Channels() const { return _channels; }
  // The link's round-trip estimate in milliseconds; 0 when not connected.
  int PingMs() const;
  ChatDisconnectCause LastDisconnectCause() const { return _lastCause; }

  // For tests of the server's input checks: sends raw bytes as one message.
  bool SendRaw(const std::string& bytes);

 private:
  bool Open();
  void Close();
  void SetState(ChatState state);
  bool Send(protocol::chat::ChatRequest& request);
  std::string Framed(protocol::chat::ChatRequest& request);  // with the next request id; empty when too large
  void WhileAuthenticating();  // the late Authenticate's copies and redials
  void OnLinkConnected();
  void OnLinkClosed(const net::LinkEvent& event);
  void OnPacket(const std::string& bytes);
  void OnEnvelope(const protocol::chat::ChatEnvelope& envelope);
  uint32_t KeepAliveMs() const;  // the keep-alive within the server's limits
  void SendKeepAlivePing();

  ChatListener* _listener;
  std::unique_ptr<net::Link> _link;
  ChatState _state = ChatState::Idle;
  // The request ids of the keep-alive pings not yet answered (their pongs are not the game's).
  std::vector<uint32_t> _keepAlivePings;
  uint32_t _nextRequestId = 1;
  // While authenticating: the ChatAuthenticate sent and when it last went out (sent again unsequenced
  // every AUTHENTICATE_RESEND_MS until answered).
  std::string _authenticate;
  uint64_t _authenticateSentMs = 0;
  uint64_t _authenticatingSinceMs = 0;
  bool _authenticateCopied = false;  // the link took a copy: it is lossy (ENet)
  int _redialsLeft = 0;              // set by each Open() but a redial's
  uint32_t _keepAliveSeconds = DEFAULT_KEEP_ALIVE_SECONDS;

  std::string _address;
  int _port = 0;
  std::string _appId;
  std::string _version;
  std::string _ticket;
  bool _causeFromServer = false;
  ChatDisconnectCause _lastCause = ChatDisconnectCause::None;
  int _lastCode = 0;
  std::string _lastMessage;

  std::string _userId;
  std::vector<std::string> _channels;
};

}  // namespace fourinarow::chat
