// The real chat connection and push client: chat::ChatClient and chat::PushClient (platform/chat)
// behind the interfaces PhotonManager and PushNotificationManager use. The chat client's reports are
// passed on to the listener as they come, inside Service; a push notification that arrives over the
// chat connection goes on as OnPushNotification. Refused follows and messages dropped over the rate
// limit go to the listener's diagnostic line.
//
//   photon->chatFactory = [](ChatListener* l) { return std::make_unique<ChatClientConnection>(l); };
//   push->connectionFactory = [url, ticket] { return std::make_unique<PushClientConnection>(url, ticket); };
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online/ChatLinks.h"
#include "online/PushLinks.h"
#include "platform/chat/ChatClient.h"
#include "platform/chat/PushClient.h"

namespace fourinarow {

class ChatClientConnection : public ChatConnection, private chat::ChatListener {
 public:
  explicit ChatClientConnection(fourinarow::ChatListener* listener) : _listener(listener), _client(this) {}

  bool Connect(const std::string& host, int port, const std::string& appId, const std::string& version,
               const std::string& /*userId: the server takes it from the ticket*/, const std::string& ticket,
               const std::string& /*userName*/) override {
    return _client.Connect(host, port, appId, version, ticket);
  }
  void Service() override { _client.Service(); }
  void Disconnect() override { _client.Disconnect(); }
  bool Subscribe(const std::vector<std::string>& channels) override { return _client.Subscribe(channels); }
  bool Unsubscribe(const std::vector<std::string>& channels) override { return _client.Unsubscribe(channels); }
  bool PublishMessage(const std::string& channel, const std::string& message) override {
    return _client.Publish(channel, message);
  }
  bool SendPrivateMessage(const std::string& to, const std::string& message) override {
    return _client.SendPrivateMessage(to, message);
  }
  bool SetOnlineStatus(int status, const std::string& message) override {
    return _client.SetOnlineStatus(status, message);
  }
  bool AddFriends(const std::vector<std::string>& userIds) override { return _client.AddFriends(userIds); }
  bool RemoveFriends(const std::vector<std::string>& userIds) override { return _client.RemoveFriends(userIds); }
  bool IsConnected() const override { return _client.IsConnected(); }

 private:
  void OnStateChanged(chat::ChatState state) override { _listener->OnChatStateChange(static_cast<int>(state)); }
  void OnConnected(const std::string&) override { _listener->OnChatConnected(); }
  void OnDisconnected(chat::ChatDisconnectCause cause, int code, const std::string& message) override {
    _listener->DebugReturn("disconnected (cause " + std::to_string(static_cast<int>(cause)) + ", code " +
                           std::to_string(code) + ") " + message);
    _listener->OnChatDisconnected();
  }
  void OnStatusUpdate(const chat::FriendStatus& status) override {
    _listener->OnStatusUpdate(status.userId, status.status, status.hasMessage, status.message);
  }
  void OnPrivateMessage(const std::string& sender, const std::string& text) override {
    _listener->OnPrivateMessage(sender, text, sender);
  }
  void OnChannelMessage(const std::string& channel, const std::string& sender, const std::string& text) override {
    _listener->OnGetMessages(channel, {sender}, {text});
  }
  void OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) override {
    _listener->OnSubscribed(channels, results);
  }
  void OnUnsubscribed(const std::vector<std::string>& channels) override { _listener->OnUnsubscribed(channels); }
  void OnNotice(const chat::ChatNotice& notice) override {
    _listener->DebugReturn("notice " + std::to_string(notice.code) + " " + notice.message);
  }
  void OnPushNotification(const chat::PushNotification& notification) override {
    _listener->OnPushNotification({notification.notificationId, notification.heading, {{"data", notification.data}}});
  }

  fourinarow::ChatListener* _listener;
  chat::ChatClient _client;
};

class PushClientConnection : public PushConnection {
 public:
  // `ticket` reads the back end's session ticket when a request is made.
  PushClientConnection(const std::string& serverUrl, std::function<std::string()> ticket)
      : _client(chat::PushSettings{.serverUrl = serverUrl}), _ticket(std::move(ticket)) {}

  void Initialize(const std::string& /*appId*/, PushListener* /*listener: notifications come over the chat*/,
                  RegisterCallback callback) override {
    if (_ticket) _client.SetSessionTicket(_ticket());
    _client.RegisterDevice([callback](const chat::PushResult& result) {
      if (callback) callback(result.ok ? result.pushId : std::string());
    });
  }
  void PostNotification(const std::string& recordJSON, PostCallback callback) override {
    if (_ticket) _client.SetSessionTicket(_ticket());
    _client.PostNotificationJson(recordJSON, [callback](const chat::PushResult& result) {
      if (callback) callback(result.httpStatus != 0, result.message);
    });
  }
  void Service() override { _client.Service(); }

 private:
  chat::PushClient _client;
  std::function<std::string()> _ticket;
};

}  // namespace fourinarow
