// What the multiplayer component (PhotonManager) needs from the layers above it and from the network,
// declared here so that online stays below board, match and scene:
//
//   OnlineMatch       the match controller, the board and the main scene controller, as the room
//                     events drive them; implemented in the composition root (app/OnlineMatchLinks.cpp)
//                     over GameManager, FourInARow and UIGameSceneController.
//   RealtimeConnection the room service's client; RealtimeClientConnection is the real one over
//                     realtime::RealtimeClient, tests put a scripted fake in its place.
//
//   photon->SetMatch(MakeOnlineMatch(gameManager, board, controller));   // GameScene.cpp
//   photon->SetConnection(std::make_unique<FakeConnection>());         // a unit test, before InitPhoton
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/PlayerProfileCC.h"
#include "platform/Event.h"
#include "platform/realtime/RealtimeClient.h"
#include "platform/realtime/RealtimeTypes.h"
#include "state/Enums.h"

namespace fourinarow {

// A seat that the room events add to the match (GameManager::CreateOnlinePlayerEntity).
struct OnlineSeat {
  PlayerType type = PlayerType::LocalPlayer;
  bool isAI = false;
  int id = 0;
  ChipColor color = ChipColor::None;
  PlayerProfileCC profile;
};

class OnlineMatch {
 public:
  virtual ~OnlineMatch() = default;

  // The match controller.
  virtual void ResetBoard() = 0;
  virtual void PlayPlayerVsAI() = 0;          // GameManager::PlayPlayerVsAI(false, false)
  virtual void PlayOnlineRandomGame() = 0;    // GameManager::PlayOnlineRandomGame(false)
  virtual void CreateOnlinePlayerEntity(const OnlineSeat& seat) = 0;
  virtual void SetPlayersTurn(int currentPlayerIndex, int lastTappedCellIndex) = 0;
  virtual void GameOver(int winner, bool isDraw) = 0;  // GameManager::onGameOver
  virtual void RestartGame(int lastGameWinner) = 0;
  virtual int CurrentPlayerIndex() const = 0;
  virtual void SetCurrentPlayerIndex(int index) = 0;
  virtual int TotalPlayers() const = 0;
  virtual uint8_t CurrentGameWinner() const = 0;
  // Sets the current player's playedCurrentTurn when there is one and it is its turn.
  virtual void MarkCurrentTurnPlayed() = 0;

  // The board: replays the opponent's drop into that cell's column.
  virtual void SpawnOpponentChip(int cellIndex) = 0;

  // The main scene controller: the opponent's panel (PopulateOpponentProfile) and the two chip images.
  virtual void ShowOpponent(const PlayerProfileCC& profile, ChipColor opponentColor, ChipColor localColor) = 0;
  virtual void ShowHideSharePrivateGameWindow(bool show) = 0;
  virtual void ShowHideJoinPrivateGameWindow(bool show) = 0;
  virtual void ScenePlayPlayerVsAI() = 0;     // UIGameSceneController::PlayPlayerVsAI(false)

  // Chat, challenges and invitations (the main scene controller and the match controller).
  virtual void ShowChatBubble(const std::string& /*message*/) {}
  virtual void HideChatWindow() {}
  virtual void AcceptPrivateGameChallenge(const std::string& /*roomName*/) {}
  // An invitation opened from a push notification: into the private room at once.
  virtual void JoinPrivateGameFromInvite(const std::string& /*roomName*/) {}
  // The opponent seat's back-end id; empty without an opponent.
  virtual std::string OpponentPlayfabID() const { return {}; }

  // The board's turn and game-over events; the subscriptions end the listening when reset.
  virtual std::vector<Subscription> SubscribeBoardEvents(std::function<void(int turnIndex, int cellIndex)> onTurn,
                                                         std::function<void(int winner, bool isDraw)> onGameOver) = 0;
};

// The operations of the room service that the component uses (realtime::RealtimeClient's).
class RealtimeConnection {
 public:
  virtual ~RealtimeConnection() = default;
  virtual bool Connect(const std::string& host, int port, const std::string& appId, const std::string& version,
                       const std::string& ticket, const std::string& nickname) = 0;
  virtual void Service() = 0;
  virtual void Disconnect() = 0;
  virtual bool ReconnectAndRejoin() = 0;
  virtual bool JoinLobby() = 0;
  virtual bool JoinRandomRoom(const std::map<std::string, std::string>& expectedProperties, uint8_t maxPlayers) = 0;
  virtual bool CreateRoom(const std::string& name, const realtime::RoomOptions& options) = 0;
  virtual bool JoinRoom(const std::string& name) = 0;
  virtual bool LeaveRoom(realtime::LeaveMode mode) = 0;
  virtual bool SetNickname(const std::string& nickname) = 0;
  virtual bool SetRoomOpen(bool open) = 0;
  virtual bool SetRoomVisible(bool visible) = 0;
  virtual bool RaiseEvent(uint8_t code, const realtime::EventContent& content, realtime::Receivers receivers,
                          realtime::EventCaching caching) = 0;
  virtual void SetKeepAlive(uint32_t seconds) = 0;
  virtual bool IsConnected() const = 0;
  virtual bool IsConnectedAndReady() const = 0;
  virtual bool InLobby() const = 0;
  virtual bool InRoom() const = 0;
  virtual bool IsMasterClient() const = 0;
  virtual int LocalActorNumber() const = 0;
  virtual int PlayerCount() const = 0;
  virtual int PingMs() const = 0;
};

// The real connection: one realtime::RealtimeClient reporting to `listener`.
class RealtimeClientConnection : public RealtimeConnection {
 public:
  explicit RealtimeClientConnection(realtime::RealtimeListener* listener) : _client(listener) {}
  bool Connect(const std::string& host, int port, const std::string& appId, const std::string& version,
               const std::string& ticket, const std::string& nickname) override {
    return _client.Connect(host, port, appId, version, ticket, nickname);
  }
  void Service() override { _client.Service(); }
  void Disconnect() override { _client.Disconnect(); }
  bool ReconnectAndRejoin() override { return _client.ReconnectAndRejoin(); }
  bool JoinLobby() override { return _client.JoinLobby(); }
  bool JoinRandomRoom(const std::map<std::string, std::string>& expected, uint8_t maxPlayers) override {
    return _client.JoinRandomRoom(expected, maxPlayers);
  }
  bool CreateRoom(const std::string& name, const realtime::RoomOptions& options) override {
    return _client.CreateRoom(name, options);
  }
  bool JoinRoom(const std::string& name) override { return _client.JoinRoom(name); }
  bool LeaveRoom(realtime::LeaveMode mode) override { return _client.LeaveRoom(mode); }
  bool SetNickname(const std::string& nickname) override { return _client.SetNickname(nickname); }
  bool SetRoomOpen(bool open) override { return _client.SetRoomOpen(open); }
  bool SetRoomVisible(bool visible) override { return _client.SetRoomVisible(visible); }
  bool RaiseEvent(uint8_t code, const realtime::EventContent& content, realtime::Receivers receivers,
                  realtime::EventCaching caching) override {
    return _client.RaiseEvent(code, content, receivers, caching);
  }
  void SetKeepAlive(uint32_t seconds) override { _client.SetKeepAlive(seconds); }
  bool IsConnected() const override { return _client.IsConnected(); }
  bool IsConnectedAndReady() const override { return _client.IsConnectedAndReady(); }
  bool InLobby() const override { return _client.InLobby(); }
  bool InRoom() const override { return _client.InRoom(); }
  bool IsMasterClient() const override { return _client.IsMasterClient(); }
  int LocalActorNumber() const override { return _client.LocalActorNumber(); }
  int PlayerCount() const override { return _client.PlayerCount(); }
  int PingMs() const override { return _client.PingMs(); }

 private:
  realtime::RealtimeClient _client;
};

}  // namespace fourinarow
