// The plain values of the chat client (game/platform/chat): connection states, disconnect causes, a
// followed player's status, notices, a received push notification, and the listener that receives
// the chat service's notifications during ChatClient::Service. No protobuf and no ENet type appears
// here, so the game sees only these. Codes and statuses are those of protocol/ChatCodes.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fourinarow::chat {

enum class ChatState {
  Idle,            // no connection (before Connect, after a disconnect)
  Connecting,      // the connection (the link) is being made
  Authenticating,  // the ticket is with the server
  Connected,       // authenticated: requests may be sent
};

// Why the connection ended.
enum class ChatDisconnectCause {
  None,
  ClientRequest,          // Disconnect()
  InvalidTicket,          // log in again
  WrongVersion,
  MaxConcurrentUsers,
  RateLimited,            // went on sending over the rate limit
  BadMessages,
  AuthenticationTimeout,
  Replaced,               // the same player connected again elsewhere
  ServerShutdown,
  SlowClient,
  ServerError,            // the server could not check the ticket
  Timeout,                // the server stopped answering (or never answered the connection)
};

struct FriendStatus {
  std::string userId;
  int status = 0;  // protocol::UserStatus
  bool hasMessage = false;
  std::string message;
};

// An error or notice from the server for this connection: a refused request, refused follows
// (userIds), a refused publication (channel), messages dropped over the rate limit.
struct ChatNotice {
  int code = 0;  // protocol::ChatCode
  std::string message;
  uint32_t requestId = 0;
  std::vector<std::string> userIds;
  std::string channel;
};

// A push notification delivered over the chat connection.
struct PushNotification {
  std::string notificationId;
  std::string pushId;    // the push id it was posted to (this player's)
  std::string senderId;  // the player who posted it, stamped by the server
  std::string heading;   // the record's "contents"/"en"
  std::string data;      // the record's "data"/"data"
  uint32_t ageMs = 0;    // how long it waited on the server
};

// Every method has an empty default. NOTE: the callbacks run inside ChatClient::Service (except
// OnStateChanged(Connecting), which runs inside Connect) and may call the client's operations,
// Disconnect and Connect included.
class ChatListener {
 public:
  virtual ~ChatListener() = default;
  virtual void OnStateChanged(ChatState state) { (void)state; }
  // Authenticated: `userId` is the player id the server took from the ticket.
  virtual void OnConnected(const std::string& userId) { (void)userId; }
  virtual void OnDisconnected(ChatDisconnectCause cause, int code, const std::string& message) {
    (void)cause, (void)code, (void)message;
  }
  // A followed player's status: after AddFriends for each accepted id, and when a followed player
  // connects, changes status or drops.
  virtual void OnStatusUpdate(const FriendStatus& status) { (void)status; }
  virtual void OnPrivateMessage(const std::string& sender, const std::string& text) { (void)sender, (void)text; }
  // Every subscriber receives a publication, its sender included.
  virtual void OnChannelMessage(const std::string& channel, const std::string& sender, const std::string& text) {
    (void)channel, (void)sender, (void)text;
  }
  // One result per requested channel: false when refused (too many channels, a bad name).
  virtual void OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) {
    (void)channels, (void)results;
  }
  virtual void OnUnsubscribed(const std::vector<std::string>& channels) { (void)channels; }
  virtual void OnNotice(const ChatNotice& notice) { (void)notice; }
  virtual void OnPushNotification(const PushNotification& notification) { (void)notification; }
  virtual void OnPong(uint32_t roundTripMs) { (void)roundTripMs; }
};

}  // namespace fourinarow::chat
