// PhotonManager: the chat half. Presence of the back end's friends, private messages with their
// tags (challenges, answers, quick chat, friend requests), the friends and room channels. The chat
// client is serviced once a frame from the same hook as the room service; all its notifications
// arrive there, on the main thread.
#include <algorithm>
#include <cctype>

#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "online/PhotonManager.h"
#include "online/PushNotificationManager.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "services/AudioClips.h"
#include "services/SoundManager.h"
#include "state/Game.h"

namespace fourinarow {
namespace {

// Takes the text by value and changes that copy. The cast to unsigned char is needed because
// std::toupper is undefined for negative values, which a plain char holds for non-ASCII bytes on
// many platforms.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Splits at the last colon, so "chat.local:5055" gives host "chat.local" and port 5055. A missing
// colon, an empty host, trailing characters after the digits or a port outside 1 to 65535 returns
// false, and host and port are written only on success. An empty port such as "chat.local:" parses
// as 0 and is refused by the same range check.
bool SplitHostPort(const std::string& address, std::string& host, int& port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  long value = std::strtol(address.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || value <= 0 || value > 65535) return false;
  host = address.substr(0, colon);
  port = static_cast<int>(value);
  return true;
}

}  // namespace

std::string PhotonManager::FriendsChannelName() { return "friends_" + Device::packageIdentifier(); }

// Built from Game::roomName at the moment of the call, so subscribing, publishing and
// unsubscribing reach the same channel only while that name stays unchanged. Leave the room
// channel before the name is replaced.
std::string PhotonManager::RoomChannelName() { return "roomChat_" + Device::packageIdentifier() + Game::roomName; }

void PhotonManager::ServiceChat() {
  // A client retired during an earlier frame has returned from its Service call by now, so it can
  // be destroyed. This must come before the next Service call, which may retire the current client
  // in turn.
  _retiredChatClient.reset();
  if (_chatClient) _chatClient->Service();
}

void PhotonManager::StopChat() {
  if (!_chatClient) return;
  // Set before Disconnect so that a disconnection reported from it does not make
  // OnChatDisconnected start a new client.
  didQuitApplication = true;
  _chatClient->Disconnect();
  _chatClient.reset();
  _chatConnected = false;
}

void PhotonManager::InitPhotonChat() {
  // A running client, no internet, no logged-in player or no factory all end in a friends refresh
  // instead of a new connection. The empty id check matters because the id is what the player
  // connects to chat as.
  if (_chatClient || !Game::isConnectedToInternet() || PlayerProfile::playFabID().empty() || !chatFactory) {
    UpdatePlayfabFriends();
    return;
  }
  std::string address = chatServiceAddress;
  PlayFabManager* backend = PlayFabManager::instance;
  // An address set on this object wins; the one from the back end is used only when it is empty.
  if (address.empty() && backend) address = backend->chatAddress;
  std::string host;
  int port = 0;
  if (!SplitHostPort(address, host, port)) {
    Log::Warning("PhotonManager: no chat service address ('" + address + "'); no chat");
    UpdatePlayfabFriends();
    return;
  }
  _chatClient = chatFactory(this);
  if (!_chatClient) return;
  std::string ticket = backend && backend->backend() ? backend->backend()->SessionTicket() : std::string();
  PrintLog("chat connect " + address + " as " + PlayerProfile::playFabID());
  if (!_chatClient->Connect(host, port, photonChatID, std::to_string(CHATVERSION), PlayerProfile::playFabID(), ticket,
                           PlayerProfile::playerName())) {
    // Nothing will report on a connection that never started: the next call tries again.
    Log::Warning("PhotonManager: the chat connection to " + address + " could not start");
    _chatClient.reset();
  }
}

void PhotonManager::SubscribeToFriendsChannel() {
  if (_chatClient) _chatClient->Subscribe({FriendsChannelName()});
}

void PhotonManager::SubscribeToRoomChat() {
  if (_chatClient) _chatClient->Subscribe({RoomChannelName()});
}

void PhotonManager::UnSubscribeFromRoomChat() {
  if (_chatClient) _chatClient->Unsubscribe({RoomChannelName()});
}

void PhotonManager::SendMessageToRoomChat(const std::string& message) {
  if (_chatClient) _chatClient->PublishMessage(RoomChannelName(), message);
}

void PhotonManager::SendPrivateMessage(const std::string& to, const std::string& message) {
  PrintLog("private message to " + to + ": " + message);
  if (_chatClient) _chatClient->SendPrivateMessage(to, message);
}

void PhotonManager::AddFriend(const std::string& playfabID, const std::string& playerName) {
  Game::onGameNotificationEvent.Raise("Sent friend request to " + playerName);
  SendPrivateMessage(playfabID, PlayerProfile::playerName() + "|FRIENDREQUEST");
}

// Stops following the old ids, asks the back end for the list, then follows the new ids. When
// offline or without a back end it returns without raising onPunFriendsReadyEvent, so a caller
// can't count on an answer.
void PhotonManager::UpdatePlayfabFriends() {
  if (!Game::isConnectedToInternet()) return;
  if (playfabFriends && !playfabFriends->empty() && _chatClient) {
    std::vector<std::string> ids;
    for (const PlayfabFriendData& f : *playfabFriends) ids.push_back(f.playfabID);
    _chatClient->RemoveFriends(ids);
  }
  PlayFabManager* backend = PlayFabManager::instance;
  if (!backend) return;
  // The answer can arrive after this component is gone, so the callback holds a Ref and tests it
  // before touching any member.
  Ref<PhotonManager> self(this);
  backend->GetFriendsList([self](bool success, const std::vector<FriendInfo>* friends) {
    if (!self) return;
    // An empty list is reported like a failure, and playfabFriends keeps its earlier content.
    if (!success || !friends || friends->empty()) {
      onPunFriendsReadyEvent.Raise(false);
      return;
    }
    std::vector<PlayfabFriendData> list;
    std::vector<std::string> ids;
    for (const FriendInfo& f : *friends) {
      // NOTE: a friend already known keeps its presence: the service repeats every followed
      // player's status after AddFriends, and only a change is news to the player.
      bool online = false;
      if (self->playfabFriends)
        for (const PlayfabFriendData& known : *self->playfabFriends)
          if (known.playfabID == f.playerId) online = known.isOnline;
      list.push_back({f.playerId, f.displayName, online});
      ids.push_back(f.playerId);
    }
    // Stored before AddFriends, because OnStatusUpdate looks senders up in this list and drops
    // users it can't find.
    self->playfabFriends = std::move(list);
    if (self->_chatClient) self->_chatClient->AddFriends(ids);
    onPunFriendsReadyEvent.Raise(true);
  });
}

bool PhotonManager::isFriend(const std::string& playfabID) const {
  if (!playfabFriends) return false;
  for (const PlayfabFriendData& f : *playfabFriends)
    if (f.playfabID == playfabID) return true;
  return false;
}

// --- Notifications --------------------------------------------------------------------------------

void PhotonManager::OnChatConnected() {
  PrintLog("chat connected");
  _chatConnected = true;
  // NOTE: the friends channel is joined in every scene: the chat connects after the login, in the
  // play scene, so joining it in the boot scene only would never announce this player online.
  SubscribeToFriendsChannel();
  // A client made after a dropped connection starts without subscriptions, so a player still in a
  // room has to join its channel again.
  if (isInRoom()) SubscribeToRoomChat();
}

void PhotonManager::OnChatDisconnected() {
  PrintLog("chat disconnected");
  _chatConnected = false;
  // The move must come before InitPhotonChat: with _chatClient still set, that call would only
  // refresh the friends list and never reconnect.
  _retiredChatClient = std::move(_chatClient);
  if (!didQuitApplication) InitPhotonChat();
}

void PhotonManager::OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>&) {
  if (_chatClient) _chatClient->SetOnlineStatus(ChatUserStatus::Online, "");
  // The friends list is reloaded only for the friends channel; joining a room channel just
  // announces the status again.
  if (std::find(channels.begin(), channels.end(), FriendsChannelName()) != channels.end()) UpdatePlayfabFriends();
}

void PhotonManager::OnUnsubscribed(const std::vector<std::string>&) {}

void PhotonManager::OnGetMessages(const std::string&, const std::vector<std::string>& senders,
                                  const std::vector<std::string>& messages) {
  for (size_t i = 0; i < messages.size(); ++i) {
    if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::MessagePing, 1.0f);
    Game::onMessageRecievedEvent.Raise(i < senders.size() ? senders[i] : std::string(), messages[i]);
  }
}

void PhotonManager::OnPrivateMessage(const std::string& sender, const std::string& message, const std::string&) {
  size_t bar = message.find('|');
  if (bar == std::string::npos) return;
  if (sender == PlayerProfile::playFabID()) return;  // the service echoes one's own messages
  const std::string payload = message.substr(0, bar);
  size_t end = message.find('|', bar + 1);
  const std::string tag = Upper(message.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1));
  PrintLog("private message from " + sender + ": " + tag);
  NoteSeenOnline(sender, tag == "FRIENDREQUEST" ? payload : std::string());  // the sender is online
  if (tag == "FRIENDREQUEST") {
    Game::onFriendRequestEvent.Raise("{ sender : \"" + sender + "\",senderName :\"" + payload + "\"}");
  } else if (tag == "ACCEPTED") {
    if (PlayFabManager::instance) PlayFabManager::instance->AddFriend(sender, nullptr);
    Game::onGameNotificationEvent.Raise(payload);
  } else if (tag == "REJECTED" || tag == "REJECTGAME" || tag == "JOINGAME") {
    Game::onGameNotificationEvent.Raise(payload);
  } else if (tag == "CHALLENGEFRIEND") {
    Game::onGameRequestEvent.Raise(payload);
  } else if (tag == "CHATMESSAGE") {
    if (_match) _match->ShowChatBubble(payload);
  }
}

void PhotonManager::OnStatusUpdate(const std::string& user, int status, bool, const std::string&) {
  if (!playfabFriends) return;
  for (PlayfabFriendData& f : *playfabFriends) {
    if (f.playfabID != user) continue;
    const bool online = status == ChatUserStatus::Online;
    // Only a change is news: the service repeats every status after AddFriends, and reports the
    // friends who are offline when they are first followed.
    if (online == f.isOnline) return;
    f.isOnline = online;
    // NOTE: copied before raising: a listener may reload playfabFriends, which would free `f`.
    const std::string id = f.playfabID;
    Game::onGameNotificationEvent.Raise(f.isOnline ? "Player " + f.playfabName + " is Online"
                                                   : "Player " + f.playfabName + " went Offline");
    onFriendPresenceEvent.Raise(id, online);
    return;
  }
}

void PhotonManager::OnChatStateChange(int) {}

void PhotonManager::DebugReturn(const std::string& message) { PrintLog("chat: " + message); }

void PhotonManager::OnPushNotification(const PushNotification& notification) {
  if (PushNotificationManager::instance) PushNotificationManager::instance->OnNotificationReceived(notification);
}

}  // namespace fourinarow
