// The game's client of the realtime room service (server/realtime): one connection (a net::Link: ENet
// on the desktop, a WebSocket in the browser), serviced once per frame on the main thread, that
// authenticates with the back end's session ticket and then joins the lobby, finds, creates, joins
// and leaves rooms and raises room events. Notifications reach the listener during Service();
// nothing runs on another thread.
//
//   RealtimeClient client(&listener);
//   client.Connect("127.0.0.1", 7351, "fourinarow", "1", ticket, "Ann");
//   every frame: client.Service();
//   listener.OnJoinedLobby(): client.JoinRandomRoom({{"GameMode", "OnlineRandom"}}, 2);
//   listener.OnOperationFailed(JoinRandomRoom, 32760, ...): client.CreateRoom("OnlineRandom_14:05:09", options);
//   client.RaiseEvent(7, EventTable{{"turnIndex", 0}, {"cellIndex", 3}}, Receivers::Others);
//
// Keep-alive: SetKeepAlive(seconds) is how long a connection survives without traffic (the app in the
// background, a frozen frame loop): it sets the peer timeout of both ends. While the game services
// the client every frame, a server that says nothing for SILENCE_LIMIT_MS (its link answers every
// ping interval) is gone: OnDisconnected(Timeout) follows within that, whatever the keep-alive.
// ReconnectAndRejoin's attempt is bounded by RECONNECT_TIMEOUT_MS. Where the link cannot
// ping by itself (the browser) the client sends a Ping request whenever nothing was sent for
// PING_INTERVAL_MS; those pongs do not reach OnPong. Once the connection is given up, the room's
// player TTL (CreateRoom's playerTtlMs) is how long the server keeps the place for
// ReconnectAndRejoin().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/realtime/RealtimeTypes.h"

namespace fourinarow::net {
class Link;
struct LinkEvent;
}  // namespace fourinarow::net

namespace fourinarow::protocol {
class Envelope;
class Request;
}  // namespace fourinarow::protocol

namespace fourinarow::realtime {

class RealtimeClient {
 public:
  static constexpr uint32_t DEFAULT_KEEP_ALIVE_SECONDS = 60;
  // The link's keep-alive ping while nothing else is sent (ENet's default is 500 ms).
  static constexpr uint32_t PING_INTERVAL_MS = 1000;
  // How long a connection attempt may take before OnDisconnected(Timeout); the keep-alive applies
  // once connected.
  static constexpr uint32_t CONNECT_TIMEOUT_MS = 10000;
  // Silence of a server listened to frame after frame before the connection counts as lost: five
  // ping intervals, each of them answered by a live server.
  static constexpr uint32_t SILENCE_LIMIT_MS = 5000;
  // ReconnectAndRejoin's connection attempt: the server answered seconds ago, so one that does not
  // answer now (a few of ENet's connect resends) is not coming back soon.
  static constexpr uint32_t RECONNECT_TIMEOUT_MS = 4000;
  // The service's WebSocket endpoint on the back end's HTTP port.
  static constexpr const char* REALTIME_WS_PATH = "/v1/realtime/ws";

  explicit RealtimeClient(RealtimeListener* listener);
  ~RealtimeClient();  // disconnects at once
  RealtimeClient(const RealtimeClient&) = delete;
  RealtimeClient& operator=(const RealtimeClient&) = delete;

  // Starts connecting; false when the address cannot be resolved or the link fails. OnConnected
  // follows once the server accepted the ticket, then OnJoinedLobby. `host`:`port` is the service's
  // ENet address; a WebSocket link goes to the back end's REALTIME_WS_PATH instead.
  bool Connect(const std::string& host, int port, const std::string& appId, const std::string& version,
               const std::string& ticket, const std::string& nickname);
  // Sends and receives without blocking; calls the listener.
  void Service();
  // Leaves at once (the server keeps a room place for its TTL); OnDisconnected(ClientRequest) follows
  // in the next Service().
  void Disconnect();
  // Connects again with the last Connect's settings and takes back the last room's place (same actor
  // number) within its player TTL. False when there was no earlier Connect.
  bool ReconnectAndRejoin();

  // The operations; each returns false (and sends nothing) when the client is not ready.
  bool JoinLobby();
  bool JoinRandomRoom(const std::map<std::string, std::string>& expectedProperties, uint8_t maxPlayers);
  bool CreateRoom(const std::string& name, const RoomOptions& options);
  bool JoinRoom(const std::string& name);
  bool RejoinRoom(const std::string& name);
  bool LeaveRoom(LeaveMode mode = LeaveMode::Inactive);
  bool SetNickname(const std::string& nickname);
  bool SetRoomOpen(bool open);
  bool SetRoomVisible(bool visible);
  bool RaiseEvent(uint8_t code, const EventContent& content, Receivers receivers,
                  EventCaching caching = EventCaching::None);
  bool SendPing();  // OnPong follows with the measured round trip
  // Seconds a silent connection survives, on both ends (clamped by the server to 2..120 s).
  void SetKeepAlive(uint32_t seconds);

  bool IsConnected() const;         // the link is up (maybe not yet authenticated)
  bool IsConnectedAndReady() const;  // authenticated: operations may be sent
  bool InLobby() const { return _inLobby; }
  bool InRoom() const { return _inRoom; }
  bool IsMasterClient() const { return _inRoom && _room.masterActorNumber == _room.localActorNumber; }
  int LocalActorNumber() const { return _inRoom ? _room.localActorNumber : 0; }
  int PlayerCount() const;  // active players of the current room
  const std::string& RoomName() const { return _room.name; }  // the current or last room
  const RoomInfo& Room() const { return _room; }
  const std::string& PlayerId() const { return _playerId; }
  // The link's round-trip estimate in milliseconds; 0 when not connected.
  int PingMs() const;
  // The last disconnect's cause.
  DisconnectCause LastDisconnectCause() const { return _lastCause; }

  // For tests of the server's input checks: sends raw bytes as one message.
  bool SendRaw(const std::string& bytes);

 private:
  enum class Phase { Idle, Connecting, Authenticating, Ready };

  bool Open(uint32_t connectTimeoutMs = CONNECT_TIMEOUT_MS);
  void Close();
  bool MoveToNode(const std::string& address, const std::string& room, Operation operation);
  bool Send(const protocol::Request& request);
  std::string Framed(const protocol::Request& request);  // with the next request id; empty when too large
  void WhileAuthenticating();  // the late Authenticate's copies and redials
  void OnLinkConnected();
  void OnLinkClosed(const net::LinkEvent& event);
  void OnPacket(const std::string& bytes);
  void OnEnvelope(const protocol::Envelope& envelope);
  uint32_t KeepAliveMs() const;  // the keep-alive within the server's limits
  void SendKeepAlivePing();

  RealtimeListener* _listener;
  std::unique_ptr<net::Link> _link;
  Phase _phase = Phase::Idle;
  // The request ids of the keep-alive pings not yet answered (their pongs are not the game's).
  std::vector<uint32_t> _keepAlivePings;
  uint32_t _nextRequestId = 1;
  // While authenticating: the Authenticate sent and when it last went out (sent again unsequenced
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
  std::string _nickname;
  bool _rejoinAfterConnect = false;
  // Sent to the node that holds a room (RoomOnOtherNode): the room to join once authenticated there,
  // and the operation the game asked for (its failure is reported as that operation's).
  std::string _moveToRoom;
  Operation _moveOperation = Operation::Unknown;
  // The node of the last Connect. A client that followed a room to another node goes back there for
  // its next random search (out of the game's sight), so that players stay spread over the nodes
  // instead of gathering where the first moves went.
  std::string _homeAddress;
  int _homePort = 0;
  bool _searchAtHome = false;  // connecting home: the random search below goes once authenticated
  std::map<std::string, std::string> _homeSearchProperties;
  uint8_t _homeSearchMaxPlayers = 0;
  bool _hideLobbyJoin = false;  // the home node's lobby: the game saw the lobby already
  DisconnectCause _lastCause = DisconnectCause::None;
  int _lastCode = 0;
  std::string _lastMessage;
  bool _causeFromServer = false;

  std::string _playerId;
  bool _inLobby = false;
  bool _inRoom = false;
  RoomInfo _room;
};

}  // namespace fourinarow::realtime
