// A worker thread of the load generator: it owns a share of the bots and the ENet hosts they use,
// waits on the hosts' sockets with epoll, and plays each bot's part of the match exchange (profiles,
// start, chips, turns, game over, restart) at the protocol level, with moves from the rules core.
// Bots arrive logged in (ticket and realtime address) through Hand(); the rest is on this thread.
//
//   Worker worker(0, state);   worker.Adopt(bot) ...;   worker.Run() on its thread;   worker.Hand(bot, ok) from a
//   login thread
#pragma once

#include <enet/enet.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "RunState.h"
#include "Stats.h"
#include "rules/Board.h"

namespace fourinarow::protocol {
class Envelope;
class Notification;
class EventContent;
}  // namespace fourinarow::protocol

namespace fourinarow::loadgen {

struct HostSlot {
  ENetHost* host = nullptr;
  int peersUsed = 0;
  bool dirty = false;  // something was queued since the last flush
  bool spare = false;  // in the worker's list of hosts with a place freed
};

struct Bot {
  enum class Phase { WaitLogin, Connecting, Authenticating, Lobby, Seeking, Creating, InRoom, Leaving, Done };
  enum class Timer { None, Move, Restart, GiveUpWaiting };

  int index = 0;
  std::string customId;
  std::string ticket;
  std::string realtimeHost;
  int realtimePort = 0;
  std::string moveToRoom;  // sent to another node (RoomOnOtherNode): the room to join there
  // The realtime address of the login answer: a bot that followed a room to another node comes back
  // here before its next search, as the game does (one that stayed would gather everybody on the node
  // the first moves went to).
  std::string homeHost;
  int homePort = 0;

  Phase phase = Phase::WaitLogin;
  HostSlot* slot = nullptr;
  ENetPeer* peer = nullptr;
  std::mt19937_64 random;
  uint32_t nextRequest = 1;
  int64_t progressUs = 0;  // the last step forward, for the stall check
  int connectAttempts = 0;  // ENet handshakes started for this connection (a lost one is tried again)
  // While authenticating: the Authenticate sent, and when it last went out (sent again unsequenced
  // while its answer is late, as the game does).
  std::string authenticate;
  int64_t authenticateSentUs = 0;
  int authenticateRedials = 0;  // connections given up for a late answer and made afresh
  bool holdsSeat = false;
  bool matchedOnce = false;
  int64_t seekStartUs = 0;

  // The current room.
  std::string room;
  uint32_t actor = 0;
  uint32_t masterActor = 0;
  bool opponentPresent = false;
  std::shared_ptr<MoveClock> clock;
  uint64_t chipsInRoom = 0;  // code 7 events of both players in this room
  rules::Board board{7, 6};
  bool gameRunning = false;
  bool countedInGame = false;
  bool gameOverSeen = false;
  bool gameStarted = false;  // a code 5 came in this room
  int currentPlayer = 0;
  int lastCell = -1;
  int lastWinner = 255;  // byte 255: a draw
  int64_t lastChipUs = 0;

  // Client-side token bucket, below the server's limit.
  double tokens = 0;
  int64_t tokensAtUs = 0;

  Timer timer = Timer::None;
  uint64_t timerToken = 0;

  int MyIndex() const { return actor == masterActor ? 0 : 1; }
};

class Worker {
 public:
  Worker(int id, RunState& state);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Adds a bot (not yet logged in); before Run() only.
  void Adopt(std::unique_ptr<Bot> bot) { _bots.push_back(std::move(bot)); }
  size_t BotCount() const { return _bots.size(); }
  Bot& BotAt(size_t i) { return *_bots[i]; }
  // From a login thread: the bot has its ticket and address (ok), or its login failed.
  void Hand(Bot* bot, bool ok);
  // The raw echo probe: this worker also measures ENet round trips to an echo server.
  void AddEchoProbe(int port, size_t packetBytes, double rate);
  void SetHostCapacity(int peersPerHost) { _peersPerHost = peersPerHost; }

  // Runs until every bot is done, then disconnects; the stats are complete afterwards.
  void Run();
  Stats& stats() { return _stats; }
  size_t HostCount() const { return _hosts.size(); }

 private:
  struct Due {
    int64_t atUs;
    Bot* bot;  // none: the echo probe
    uint64_t token;
    bool operator>(const Due& other) const { return atUs > other.atUs; }
  };

  void TakeInbox();
  void Connect(Bot& bot);
  HostSlot* FreeSlot();
  void Release(HostSlot* slot);  // a peer of the slot is gone: its place can be taken again
  void ServiceHost(HostSlot& slot);
  void OnEvent(const ENetEvent& event);
  void OnNotification(Bot& bot, const protocol::Notification& note);
  void OnRoomEvent(Bot& bot, uint32_t code, const protocol::EventContent& content, uint32_t sender);
  void OnLobby(Bot& bot);
  void StartGame(Bot& bot, int firstPlayer, bool starterMoves);
  void EndGame(Bot& bot, int winner);
  void Move(Bot& bot);
  void LeaveRoom(Bot& bot);
  void ResetRoom(Bot& bot);
  void Finish(Bot& bot);
  void Fail(Bot& bot, ErrorKind kind, const std::string& what, bool fatal);
  void Schedule(Bot& bot, Bot::Timer timer, int64_t atUs);
  void RunTimers(int64_t nowUs);
  void Sweep(int64_t nowUs);
  void EchoTick(int64_t nowUs);
  // Sends one request; `stamp` takes the send time just before the packet is queued.
  bool Send(Bot& bot, protocol::Envelope& envelope, std::atomic<int64_t>* stamp = nullptr);
  void SendLateAuthenticateAgain(Bot& bot, int64_t nowUs);
  // Leaves the current connection without a word and connects to bot.realtimeHost:realtimePort.
  void Redial(Bot& bot);
  void Raise(Bot& bot, uint32_t code, const protocol::EventContent& content, int receivers, bool cache = false,
             std::atomic<int64_t>* stamp = nullptr);
  void FlushDirty();
  void Disconnect();
  double Tokens(Bot& bot, int64_t nowUs);

  int _id;
  RunState& _state;
  Stats _stats;
  std::vector<std::unique_ptr<Bot>> _bots;
  std::vector<HostSlot*> _spareSlots;  // hosts below their peers after a peer went (redials, moves)
  std::vector<std::unique_ptr<HostSlot>> _hosts;
  int _peersPerHost = 1;
  int _epoll = -1;
  int _wake = -1;  // eventfd: the inbox has bots
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> _timers;
  int _done = 0;
  size_t _sweepSlice = 0;

  std::mutex _inboxMutex;
  std::vector<std::pair<Bot*, bool>> _inbox;
  std::vector<Bot*> _waitingForGate;

  // The echo probe.
  HostSlot* _echoSlot = nullptr;
  ENetPeer* _echoPeer = nullptr;
  bool _echoConnected = false;
  size_t _echoBytes = 0;
  int64_t _echoIntervalUs = 0;
  int64_t _echoSentUs = 0;
  uint32_t _echoSequence = 0;
};

}  // namespace fourinarow::loadgen
