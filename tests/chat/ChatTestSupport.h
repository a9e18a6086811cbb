// Helpers of the chat black-box tests: a login over HTTP for a ticket and the chat address, back-end
// friends, a chat client that records everything it hears, and a polling loop bounded by a deadline.
//
//   ChatAccount ann = LoginChat(server, "device-ann");
//   MakeFriends(server, ann, bob);            // ann's back-end list gets bob
//   ChatUser a;
//   ASSERT_TRUE(a.ConnectAndWait(ann));
//   a.client.AddFriends({bob.playerId});
//   ASSERT_TRUE(PumpChat({&a}, [&] { return a.LastStatusOf(bob.playerId) == 0; }));
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "chat.pb.h"
#include "platform/chat/ChatClient.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {

inline constexpr int CHAT_WAIT_MS = 10000;
inline const char* const CHAT_APP_ID = "com.example.fourinarow";

struct ChatAccount {
  std::string playerId;
  std::string ticket;
  std::string host;
  int port = 0;
};

// Logs in (creating the account) and reads "chatAddress" from the answer.
ChatAccount LoginChat(const ServerProcess& server, const std::string& customId);
// Puts `other` on `who`'s back-end friends list (one way).
bool AddBackendFriend(const ServerProcess& server, const ChatAccount& who, const ChatAccount& other);

struct ReceivedMessage {
  std::string channel;  // empty for a private message
  std::string sender;
  std::string text;
};

class ChatUser : public chat::ChatListener {
 public:
  ChatUser() : client(this) {}

  bool Connect(const ChatAccount& account, const std::string& version = "1");
  // Connects and waits for OnConnected.
  bool ConnectAndWait(const ChatAccount& account, const std::string& version = "1");
  // The last status heard of a user; none when nothing was heard.
  std::optional<int> LastStatusOf(const std::string& userId) const;
  std::vector<chat::FriendStatus> StatusesOf(const std::string& userId) const;
  bool HasNotice(int code) const;
  const chat::ChatNotice* FindNotice(int code) const;

  void OnConnected(const std::string& userId) override { connectedAs.push_back(userId); }
  void OnDisconnected(chat::ChatDisconnectCause cause, int code, const std::string& message) override {
    disconnects.push_back({cause, code, message});
  }
  void OnStatusUpdate(const chat::FriendStatus& status) override { statuses.push_back(status); }
  void OnPrivateMessage(const std::string& sender, const std::string& text) override {
    messages.push_back({"", sender, text});
  }
  void OnChannelMessage(const std::string& channel, const std::string& sender, const std::string& text) override {
    messages.push_back({channel, sender, text});
  }
  void OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) override {
    for (size_t i = 0; i < channels.size(); ++i) subscribed.push_back({channels[i], results[i]});
  }
  void OnUnsubscribed(const std::vector<std::string>& channels) override {
    unsubscribed.insert(unsubscribed.end(), channels.begin(), channels.end());
  }
  void OnNotice(const chat::ChatNotice& notice) override { notices.push_back(notice); }
  void OnPushNotification(const chat::PushNotification& notification) override { pushes.push_back(notification); }
  void OnPong(uint32_t) override { ++pongs; }
  // A ping and its pong: every request sent before it has been handled by the server.
  bool RoundTrip();

  struct Disconnect {
    chat::ChatDisconnectCause cause;
    int code;
    std::string message;
  };

  chat::ChatClient client;
  std::vector<std::string> connectedAs;
  std::vector<Disconnect> disconnects;
  std::vector<chat::FriendStatus> statuses;
  std::vector<ReceivedMessage> messages;
  std::vector<std::pair<std::string, bool>> subscribed;
  std::vector<std::string> unsubscribed;
  std::vector<chat::ChatNotice> notices;
  std::vector<chat::PushNotification> pushes;
  int pongs = 0;
};

// A bare ENet peer, to speak before (or instead of) authenticating, with the service's MTU and
// checksum: what arrives is kept whole (`received`), notices' codes also in `notices`.
class RawChatPeer {
 public:
  RawChatPeer();
  ~RawChatPeer();
  RawChatPeer(const RawChatPeer&) = delete;
  RawChatPeer& operator=(const RawChatPeer&) = delete;

  bool Connect(const ChatAccount& account);  // waits for the ENet connection (no authentication)
  void Send(const std::string& bytes);
  void Service();  // takes what has arrived, without waiting
  // Services until `done` or CHAT_WAIT_MS; returns done().
  bool Pump(const std::function<bool()>& done);

  bool connected = false;
  bool disconnected = false;
  std::vector<int> notices;
  std::vector<protocol::chat::ChatEnvelope> received;

 private:
  ENetHost* _host = nullptr;
  ENetPeer* _peer = nullptr;
};

// Services the users until `done` or the deadline; returns done().
bool PumpChat(std::initializer_list<ChatUser*> users, const std::function<bool()>& done,
              int timeoutMs = CHAT_WAIT_MS);
// Services them for a while (to show that something does not arrive).
void PumpChatFor(std::initializer_list<ChatUser*> users, int ms);

}  // namespace fourinarow::testing
