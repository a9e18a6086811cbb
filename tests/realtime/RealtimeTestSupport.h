// Helpers of the realtime black-box tests: a login over HTTP for a ticket and the realtime address,
// a client that records every notification, a raw ENet peer for malformed input, and a polling loop
// bounded by a deadline.
//
//   Account ann = LoginAccount(server, "device-ann");
//   TestClient a;
//   ASSERT_TRUE(a.ConnectAndWait(ann));
//   a.client.CreateRoom("R", options);
//   ASSERT_TRUE(PumpUntil({&a}, [&] { return a.client.InRoom(); }));
#pragma once

#include <enet/enet.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/realtime/RealtimeClient.h"
#include "realtime.pb.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {

inline constexpr int WAIT_MS = 10000;
inline const char* const APP_ID = "fourinarow";

struct Account {
  std::string playerId;
  std::string ticket;
  std::string host;
  int port = 0;
};

// Logs in (creating the account) and reads "realtimeAddress" from the answer.
Account LoginAccount(const ServerProcess& server, const std::string& customId);

struct RecordedEvent {
  uint8_t code = 0;
  realtime::EventContent content;
  int sender = 0;
};

struct RecordedFailure {
  realtime::Operation operation = realtime::Operation::Unknown;
  int code = 0;
  std::string message;
};

struct RecordedDisconnect {
  realtime::DisconnectCause cause = realtime::DisconnectCause::None;
  int code = 0;
  std::string message;
};

class TestClient : public realtime::RealtimeListener {
 public:
  TestClient() : client(this) {}

  // Connects and waits for the lobby; false when that did not happen within WAIT_MS.
  bool ConnectAndWait(const Account& account, const std::string& version = "1", const std::string& nickname = "");
  // Starts connecting only.
  bool Connect(const Account& account, const std::string& version = "1", const std::string& nickname = "");
  // The events received so far with this code.
  std::vector<RecordedEvent> EventsWithCode(uint8_t code) const;
  bool HasFailure(int code) const;

  void OnConnected(const std::string& id) override { playerId = id; }
  void OnJoinedLobby() override { ++lobbyJoins; }
  void OnLeftLobby() override { ++lobbyLefts; }
  void OnJoinedRoom(const realtime::RoomInfo& room) override {
    joinedRooms.push_back(room);
    trace.push_back("joined " + room.name);
  }
  void OnPlayerEntered(const realtime::RoomPlayer& player, bool rejoined) override {
    entered.push_back({player, rejoined});
  }
  void OnPlayerLeft(int actor, bool inactive) override { left.push_back({actor, inactive}); }
  void OnPlayerChanged(const realtime::RoomPlayer& player) override { changed.push_back(player); }
  void OnMasterChanged(int actor) override { masterChanges.push_back(actor); }
  void OnRoomFlagsChanged(bool open, bool visible) override { flags.push_back({open, visible}); }
  void OnEvent(uint8_t code, const realtime::EventContent& content, int sender) override {
    events.push_back({code, content, sender});
    trace.push_back("event " + std::to_string(code));
  }
  void OnOperationFailed(realtime::Operation operation, int code, const std::string& message) override {
    failures.push_back({operation, code, message});
  }
  void OnPong(uint32_t ms) override { pongs.push_back(ms); }
  void OnDisconnected(realtime::DisconnectCause cause, int code, const std::string& message) override {
    disconnects.push_back({cause, code, message});
  }

  realtime::RealtimeClient client;
  std::string playerId;
  int lobbyJoins = 0;
  int lobbyLefts = 0;
  std::vector<realtime::RoomInfo> joinedRooms;
  std::vector<std::pair<realtime::RoomPlayer, bool>> entered;
  std::vector<std::pair<int, bool>> left;
  std::vector<realtime::RoomPlayer> changed;
  std::vector<int> masterChanges;
  std::vector<std::pair<bool, bool>> flags;
  std::vector<RecordedEvent> events;
  std::vector<RecordedFailure> failures;
  std::vector<uint32_t> pongs;
  std::vector<RecordedDisconnect> disconnects;
  std::vector<std::string> trace;  // room entries and events, in arrival order
};

// An ENet peer that speaks whatever bytes a test hands it, with the service's MTU and checksum.
class RawPeer {
 public:
  RawPeer();
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool Connect(const Account& account);  // waits for the ENet connection (no Authenticate)
  void Send(const std::string& bytes);
  void SendEnvelope(const protocol::Envelope& envelope) { Send(envelope.SerializeAsString()); }
  void Service();

  std::vector<protocol::Envelope> received;
  bool connected = false;
  bool disconnected = false;
  uint32_t disconnectData = 0;

 private:
  ENetHost* _host = nullptr;
  ENetPeer* _peer = nullptr;
};

// Services the clients (and raw peers) until `done` or the deadline; returns done().
bool PumpUntil(std::initializer_list<TestClient*> clients, const std::function<bool()>& done, int timeoutMs = WAIT_MS,
               std::initializer_list<RawPeer*> raws = {});
// Services them for a while (to show that something does not arrive).
void PumpFor(std::initializer_list<TestClient*> clients, int ms, std::initializer_list<RawPeer*> raws = {});

// An envelope with a request of this version; the caller fills the operation.
protocol::Envelope RequestEnvelope(uint32_t version = 1);

realtime::RoomOptions TwoPlayerRoom(const std::string& gameMode = "OnlineRandom", uint32_t ttlMs = 2000);

}  // namespace fourinarow::testing
