// What the chat half of PhotonManager needs from the chat and presence service, declared here so
// that tests can put a scripted fake in place of the network:
//
//   ChatListener    the notifications, delivered only from inside ChatConnection::Service (so on
//                   the main thread, once a frame); PhotonManager implements it.
//   ChatConnection  the operations; ChatClientConnection (online/ChatClientConnection.h) is the real
//                   one over the chat client library.
//
//   photon->SetChatConnection(std::make_unique<FakeChat>());   // a unit test, before InitPhotonChat
#pragma once

#include <string>
#include <vector>

#include "online/PushLinks.h"

namespace fourinarow {

// The presence values a status carries (the service's own numbering).
namespace ChatUserStatus {
inline constexpr int Offline = 0;
inline constexpr int Invisible = 1;
inline constexpr int Online = 2;
}  // namespace ChatUserStatus

class ChatListener {
 public:
  virtual ~ChatListener() = default;
  virtual void OnChatConnected() = 0;
  virtual void OnChatDisconnected() = 0;
  virtual void OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) = 0;
  virtual void OnUnsubscribed(const std::vector<std::string>& channels) = 0;
  virtual void OnGetMessages(const std::string& channelName, const std::vector<std::string>& senders,
                             const std::vector<std::string>& messages) = 0;
  virtual void OnPrivateMessage(const std::string& sender, const std::string& message, const std::string& channelName) = 0;
  virtual void OnStatusUpdate(const std::string& user, int status, bool gotMessage, const std::string& message) = 0;
  virtual void OnChatStateChange(int state) = 0;
  virtual void DebugReturn(const std::string& message) = 0;
  // A push notification addressed to this player, delivered over the chat connection.
  virtual void OnPushNotification(const PushNotification& notification) { (void)notification; }
};

// The chat client as the game uses it. Each call is fire-and-forget; false when it could not be
// sent (no connection).
class ChatConnection {
 public:
  virtual ~ChatConnection() = default;
  // userId is the back-end player id; the session ticket proves it to the service.
  virtual bool Connect(const std::string& host, int port, const std::string& appId, const std::string& version,
                       const std::string& userId, const std::string& ticket, const std::string& userName) = 0;
  virtual void Service() = 0;
  virtual void Disconnect() = 0;
  virtual bool Subscribe(const std::vector<std::string>& channels) = 0;
  virtual bool Unsubscribe(const std::vector<std::string>& channels) = 0;
  virtual bool PublishMessage(const std::string& channel, const std::string& message) = 0;
  virtual bool SendPrivateMessage(const std::string& to, const std::string& message) = 0;
  virtual bool SetOnlineStatus(int status, const std::string& message) = 0;
  virtual bool AddFriends(const std::vector<std::string>& userIds) = 0;
  virtual bool RemoveFriends(const std::vector<std::string>& userIds) = 0;
  virtual bool IsConnected() const = 0;
};

}  // namespace fourinarow
