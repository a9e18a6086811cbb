// The plain values of the realtime client (game/platform/realtime): event contents, room options,
// players, and the listener that receives the service's notifications during RealtimeClient::Service.
// No protobuf and no ENet type appears here, so the game sees only these.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace fourinarow::realtime {

// A text-keyed table of 32-bit integers and booleans.
using EventTable = std::map<std::string, std::variant<int32_t, bool>>;
// The content of a room event: nothing, a text, a table, or one byte.
using EventContent = std::variant<std::monostate, std::string, EventTable, uint8_t>;

enum class Receivers { Others, All, Master };
enum class EventCaching { None, AddToRoomCache };
enum class LeaveMode { Inactive, ForGood };

// Which request an OperationFailed answers (the wire enum's values).
enum class Operation {
  Unknown = 0, Authenticate, Ping, JoinLobby, JoinRandomRoom, CreateRoom, JoinRoom, LeaveRoom, RejoinRoom,
  SetNickname, SetRoomFlags, RaiseEvent, SetKeepAlive
};

// Why the connection ended (the wire enum's values); Timeout when the server stopped answering.
enum class DisconnectCause {
  None = 0, ClientRequest, InvalidTicket, WrongVersion, MaxCcuReached, RateLimited, AuthenticationTimeout,
  BadMessages, Replaced, ServerShutdown, Timeout, SlowClient
};

struct RoomOptions {
  uint8_t maxPlayers = 2;
  std::map<std::string, std::string> customProperties;
  std::vector<std::string> lobbyPropertyKeys;
  bool visible = true;
  bool open = true;
  uint32_t playerTtlMs = 0;
};

struct RoomPlayer {
  int actorNumber = 0;
  std::string nickname;
  std::string playerId;
  bool inactive = false;
};

struct RoomInfo {
  std::string name;
  int localActorNumber = 0;
  int masterActorNumber = 0;
  std::vector<RoomPlayer> players;
  std::map<std::string, std::string> customProperties;
  int maxPlayers = 0;
  bool visible = false;
  bool open = false;
  uint32_t playerTtlMs = 0;
  bool created = false;   // this client created it
  bool rejoined = false;  // this client took back its earlier place
};

// Every method has an empty default. NOTE: the callbacks run inside RealtimeClient::Service and may
// call the client's operations, Disconnect included.
class RealtimeListener {
 public:
  virtual ~RealtimeListener() = default;
  virtual void OnConnected(const std::string& playerId) { (void)playerId; }  // authenticated
  virtual void OnJoinedLobby() {}
  virtual void OnLeftLobby() {}
  virtual void OnJoinedRoom(const RoomInfo& room) { (void)room; }
  virtual void OnPlayerEntered(const RoomPlayer& player, bool rejoined) { (void)player, (void)rejoined; }
  virtual void OnPlayerLeft(int actorNumber, bool inactive) { (void)actorNumber, (void)inactive; }
  virtual void OnPlayerChanged(const RoomPlayer& player) { (void)player; }
  virtual void OnMasterChanged(int masterActorNumber) { (void)masterActorNumber; }
  virtual void OnRoomFlagsChanged(bool open, bool visible) { (void)open, (void)visible; }
  virtual void OnEvent(uint8_t code, const EventContent& content, int senderActorNumber) {
    (void)code, (void)content, (void)senderActorNumber;
  }
  virtual void OnOperationFailed(Operation operation, int code, const std::string& message) {
    (void)operation, (void)code, (void)message;
  }
  virtual void OnPong(uint32_t roundTripMs) { (void)roundTripMs; }
  virtual void OnDisconnected(DisconnectCause cause, int code, const std::string& message) {
    (void)cause, (void)code, (void)message;
  }
};

}  // namespace fourinarow::realtime
