// fourinarow-server: the hosted services the game talks to, in one process. Today: the back end over
// HTTP (server/backend) on an SQLite file or a PostgreSQL database (server/storage), the realtime rooms
// (server/realtime) and the chat, presence and push service (server/chat) beside it, sharing the storage and
// the session store.
//
//   fourinarow-server --http 127.0.0.1:7350 --db ~/.local/share/fourinarow/server.db
//   fourinarow-server --db postgresql://game@db.internal/fourinarow
//   fourinarow-server --node-id 2 --redis redis://10.0.0.5:6379 --db postgresql://game@db.internal/fourinarow
//   fourinarow-server admin set-title-data photongameversion 2
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/Log.h"
#include "server/AdminCommands.h"
#include "server/ServerLog.h"
#include "server/ServerOptions.h"
#include "server/backend/BackendService.h"
#include "server/backend/Requests.h"
#include "server/chat/ChatServer.h"
#include "server/cluster/ClusterNode.h"
#include "server/cluster/RedisPresence.h"
#include "server/cluster/RedisRoomDirectory.h"
#include "server/health/HealthRoutes.h"
#include "server/health/MeteredStorage.h"
#include "server/health/NodeHealth.h"
#include "server/http/HttpServer.h"
#include "server/realtime/RealtimeServer.h"
#include "server/storage/SessionStore.h"
#include "server/storage/OpenStorage.h"
#include "server/storage/OutagePatience.h"
#include "server/web/WebFiles.h"

using namespace fourinarow;
using namespace fourinarow::server;

namespace {
using nlohmann::json;

// How long the services' ticket checks wait out a failing database (see checkTicket below).
constexpr int64_t TICKET_CHECK_PATIENCE_MS = 10000;

// What the nodes relay to each other (server/cluster): private messages to players connected
// elsewhere, and push notifications, as JSON. A message that does not parse is dropped with a line.
std::string EncodePrivate(const chat::RelayedPrivate& message) {
  return json{{"app", message.appId}, {"version", message.version}, {"to", message.to}, {"sender", message.sender},
              {"text", message.text}}
      .dump();
}

std::optional<chat::RelayedPrivate> DecodePrivate(const std::string& payload) {
  json value = json::parse(payload, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  try {
    return chat::RelayedPrivate{value.at("app").get<std::string>(), value.at("version").get<std::string>(),
                                value.at("to").get<std::string>(), value.at("sender").get<std::string>(),
                                value.at("text").get<std::string>()};
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::string EncodePush(const PushDeliveryRequest& push) {
  return json{{"notification", push.notificationId}, {"push", push.pushId}, {"recipient", push.recipientId},
              {"sender", push.senderId}, {"heading", push.heading}, {"data", push.data}}
      .dump();
}

std::optional<chat::PushDelivery> DecodePush(const std::string& payload) {
  json value = json::parse(payload, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  try {
    return chat::PushDelivery{value.at("notification").get<std::string>(), value.at("push").get<std::string>(),
                              value.at("recipient").get<std::string>(), value.at("sender").get<std::string>(),
                              value.at("heading").get<std::string>(), value.at("data").get<std::string>()};
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// The routes that only read run on their own workers: writes waiting for the database (a lock held
// by another process, a slow disk) must not take the workers the reads need.
bool IsReadRoute(std::string_view path) {
  static constexpr std::string_view READS[] = {
      "/v1/player-data/get", "/v1/statistics/get",  "/v1/leaderboard/around-player", "/v1/leaderboard/top",
      "/v1/leaderboard/friends-around-player", "/v1/friends/list", "/v1/title/news",
      "/v1/redirect"};
  for (std::string_view read : READS) {
    if (path == read) return true;
  }
  return false;
}

// Waits for SIGINT or SIGTERM (blocked in every thread) or for `done`.
// A service cap from the command line (-1: not given, 0: none) as the services' options take it (0:
// their default, negative: none).
int ServiceCap(int64_t flag) {
  if (flag < 0) return 0;
  return flag == 0 ? -1 : static_cast<int>(flag);
}

// The drain after the first stop signal: waits while the realtime rooms still have matches under way,
// for at most `seconds`; a second SIGINT or SIGTERM ends it at once. With no running match it ends at
// once, so that a plain stop stays as fast as before.
void DrainRooms(realtime::RealtimeServer& rooms, int seconds) {
  rooms.Drain();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int lastCount = -1;
  while (true) {
    const int running = rooms.RunningMatches();
    if (running == 0) {
      if (lastCount > 0) Log::Info("drained: every match has ended");
      return;
    }
    if (running > 0 && running != lastCount) {
      Log::Info("draining: " + std::to_string(running) + " matches running, at most " + std::to_string(seconds) +
                " s");
    }
    lastCount = running;
    if (std::chrono::steady_clock::now() >= deadline) {
      Log::Info("drain time over with " + std::to_string(running) + " matches running: stopping them");
      return;
    }
    timespec interval{0, 20 * 1000 * 1000};
    int received = sigtimedwait(&signals, nullptr, &interval);
    if (received == SIGINT || received == SIGTERM) {
      Log::Info(std::string("stopping at once on a second ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
      return;
    }
  }
}

void WaitForStopSignal(const std::atomic<bool>& done) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  timespec interval{0, 200 * 1000 * 1000};
  while (!done.load()) {
    int received = sigtimedwait(&signals, nullptr, &interval);
    if (received == SIGINT || received == SIGTERM) {
      Log::Info(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
      return;
    }
  }
}

int RunServer(const ServerOptions& options) {
  std::unique_ptr<web::WebFiles> webFiles;
  if (!options.webDir.empty()) {
    Result<std::unique_ptr<web::WebFiles>> opened = web::WebFiles::Open({.root = options.webDir});
    if (!opened.ok()) {
      LogStartupFault(opened.status().message());
      return 1;
    }
    webFiles = std::move(*opened);
  }
  // Every worker may hold a database connection at once.
  auto storage = OpenStorage({.location = options.dbPath, .connections = options.threads + options.readThreads});
  if (!storage.ok()) {
    LogStartupFault(storage.status().message());
    return 1;
  }
  // Every storage call is timed for GET /metrics; the readiness probe asks the storage itself.
  metrics::NodeMetrics nodeMetrics;
  MeteredStorage meteredStorage(**storage, nodeMetrics.databaseCalls, nodeMetrics.databaseErrors);
  SessionStore sessions(meteredStorage, SystemClock(), options.ticketTtlSeconds);
  // Also the proof that the database takes writes: a server on a file it cannot write would refuse
  // every write while looking healthy.
  if (Status purged = (*storage)->DeleteExpiredSessions(sessions.Now()); !purged.ok()) {
    LogStartupFault("cannot write the database " + DescribeLocation(options.dbPath) +
                    " (read-only, or locked by another process): " + purged.message());
    return 1;
  }

  // With --redis this node shares its players with the others: its rooms are listed in the shared
  // directory and random queue (a player of another node is sent here, and ours there); private
  // messages and pushes for players connected elsewhere go through Redis (a push reaches every node,
  // this one included, and each delivers it to the recipient's connections there or keeps it for the
  // push TTL).
  std::unique_ptr<cluster::ClusterNode> node;
  std::unique_ptr<cluster::RedisRoomDirectory> directory;
  std::unique_ptr<cluster::RedisPresence> presence;
  if (!options.redisUrl.empty()) {
    Result<cluster::RedisAddress> address = cluster::ParseRedisUrl(options.redisUrl);
    if (!address.ok()) {
      LogStartupFault("--redis: " + address.status().message());
      return 1;
    }
    cluster::ClusterNodeOptions nodeOptions;
    nodeOptions.redis.address = *address;
    nodeOptions.nodeId = options.nodeId;
    nodeOptions.redis.commandTimes = &nodeMetrics.redisCommands;
    nodeOptions.redis.errors = &nodeMetrics.redisErrors;
    node = std::make_unique<cluster::ClusterNode>(nodeOptions);
    directory = std::make_unique<cluster::RedisRoomDirectory>(*node, std::string(), nodeOptions.nodeTtlMs);
  }

  // Who is in which room: the realtime rooms write it, the chat keeps a room's channel to its players.
  // With several nodes, a room channel of a room this node does not hold is refused (see RoomMembership).
  realtime::RoomMembership roomMembers(/*roomsElsewhere=*/directory != nullptr);

  // The realtime rooms start first, so that the first login answer can name their address.
  // The realtime and chat services' ticket checks wait out a short outage of the database (a restart,
  // a failover: up to 10 s from its first failure) instead of refusing the players logging in or
  // moving between nodes meanwhile; past that they fail at once until the database answers again.
  OutagePatience ticketPatience(TICKET_CHECK_PATIENCE_MS);
  auto checkTicket = [&sessions, &ticketPatience](const std::string& ticket) {
    return ticketPatience.Call<std::optional<std::string>>([&] { return sessions.Resolve(ticket); });
  };
  std::unique_ptr<realtime::RealtimeServer> rooms;
  if (!options.realtimeHost.empty()) {
    rooms = std::make_unique<realtime::RealtimeServer>(
        realtime::RealtimeOptions{.host = options.realtimeHost,
                                  .port = options.realtimePort,
                                  .publicHost = options.realtimePublicHost,
                                  .publicPort = options.realtimePublicPort,
                                  .maxCcu = static_cast<int>(options.maxCcu),
                                  .peersPerAddress = ServiceCap(options.peersPerAddress),
                                  .connectionsPerPlayer = ServiceCap(options.connectionsPerPlayer),
                                  .directory = directory.get(),
                                  .members = &roomMembers,
                                  .metrics = &nodeMetrics},
        checkTicket);
    if (Status started = rooms->Start(); !started.ok()) {
      LogStartupFault(started.message());
      return 1;
    }
    const std::vector<int>& ports = rooms->ports();
    Log::Info("realtime on " + options.realtimeHost + " UDP ports " + std::to_string(ports.front()) +
              (ports.size() > 1 ? " and " + std::to_string(ports.size() - 1) + " more" : std::string()));
  }
  std::unique_ptr<chat::ChatServer> chatService;
  if (!options.chatHost.empty()) {
    Storage& store = meteredStorage;
    chatService = std::make_unique<chat::ChatServer>(
        chat::ChatOptions{.host = options.chatHost,
                          .port = options.chatPort,
                          .maxCcu = static_cast<int>(options.maxCcu),
                          .peersPerAddress = ServiceCap(options.peersPerAddress),
                          .connectionsPerPlayer = ServiceCap(options.connectionsPerPlayer),
                          .pushTtlMs = options.pushTtlSeconds * 1000,
                          .roomMembers = rooms ? &roomMembers : nullptr,
                          .metrics = &nodeMetrics},
        checkTicket,
        [&store](const std::string& playerId) -> Result<std::vector<std::string>> {
          Result<std::vector<FriendRecord>> friends = store.ListFriends(playerId);
          if (!friends.ok()) return friends.status();
          std::vector<std::string> ids;
          for (const FriendRecord& record : *friends) ids.push_back(record.playerId);
          return ids;
        });
    if (Status started = chatService->Start(); !started.ok()) {
      LogStartupFault(started.message());
      if (rooms) rooms->Stop();
      return 1;
    }
    const std::vector<int>& ports = chatService->ports();
    Log::Info("chat on " + options.chatHost + " UDP ports " + std::to_string(ports.front()) +
              (ports.size() > 1 ? " and " + std::to_string(ports.size() - 1) + " more" : std::string()));
  }
  if (node) {
    if (chatService) {
      cluster::ClusterNode* relay = node.get();
      chat::ChatServer* chatServer = chatService.get();
      chatService->SetPrivateRelay(
          [relay](chat::RelayedPrivate message) { relay->Publish("private", EncodePrivate(message)); });
      node->Listen("private", [chatServer](const std::string& payload) {
        if (std::optional<chat::RelayedPrivate> message = DecodePrivate(payload)) {
          chatServer->DeliverRelayedPrivate(std::move(*message));
        } else {
          Log::Warning("cluster: a relayed private message that does not parse was dropped");
        }
      });
      // A push is kept on every node for the recipient's next connection; the node that delivers it
      // tells the others to drop their copies.
      chatService->SetPushDelivered([relay](const std::string& recipient, const std::string& notification) {
        relay->Publish("push-delivered", json{{"node", relay->nodeId()}, {"recipient", recipient},
                                              {"notification", notification}}.dump());
      });
      node->Listen("push-delivered", [chatServer, self = node->nodeId()](const std::string& payload) {
        json value = json::parse(payload, nullptr, false);
        if (!value.is_object() || value.value("node", 0) == self) return;
        chatServer->ForgetPush(value.value("recipient", ""), value.value("notification", ""));
      });
      presence = std::make_unique<cluster::RedisPresence>(*node, *chatService, node->ttlMs());
      chatService->SetPresenceDirectory(presence.get());
      node->Listen("push", [chatServer](const std::string& payload) {
        if (std::optional<chat::PushDelivery> push = DecodePush(payload)) {
          chatServer->DeliverPush(std::move(*push));
        } else {
          Log::Warning("cluster: a relayed push that does not parse was dropped");
        }
      });
    }
    if (rooms) directory->SetAddress(rooms->ChooseAddress());
    node->SetAddresses(rooms ? rooms->ChooseAddress() : std::string(),
                       chatService ? chatService->ChooseAddress() : std::string());
    if (Status started = node->Start(); !started.ok()) {
      LogStartupFault(started.message());
      if (rooms) rooms->Stop();
      if (chatService) chatService->Stop();
      return 1;
    }
  }
  BackendOptions backendOptions{.initialCoins = options.initialCoins,
                                .realtimeAddress = {},
                                .chatAddress = {},
                                .deliverPush = {},
                                .titleIds = options.titleIds,
                                .maxSessionsPerAccount = options.maxSessionsPerAccount,
                                .limits = {.loginsPerAddress = {options.loginsPerMinute, 60},
                                           .accountsPerAddress = {options.accountsPerHour, 60 * 60},
                                           .writesPerAccount = {options.writesPerMinute, 60},
                                           .eventsPerAccount = {options.eventsPerDay, 24 * 60 * 60}}};
  if (rooms) backendOptions.realtimeAddress = [&rooms] { return rooms->ChooseAddress(); };
  if (chatService) {
    backendOptions.chatAddress = [&chatService] { return chatService->ChooseAddress(); };
    backendOptions.deliverPush = [&chatService, &node](PushDeliveryRequest push) {
      if (node) {
        node->Publish("push", EncodePush(push));
        return;
      }
      chatService->DeliverPush({std::move(push.notificationId), std::move(push.pushId), std::move(push.recipientId),
                                std::move(push.senderId), std::move(push.heading), std::move(push.data)});
    };
  }
  BackendService backend(meteredStorage, sessions, std::move(backendOptions));
  // GET /readyz: the database and Redis as last probed, and the drain (NOTE: stopped before the node's
  // Redis client, which it probes, by being declared after it).
  NodeHealth health({.storage = storage->get(),
                     .redis = node ? &node->redis() : nullptr,
                     .readyGauge = &nodeMetrics.ready,
                     .drainingGauge = &nodeMetrics.draining});
  health.Start();
  // The HTTP metrics are labelled by route: the back end's routes, the WebSocket routes and the
  // operator's; any other path is "unmatched" (or "static", a file of the web game).
  std::vector<std::string> routes = backend.RoutePaths();
  for (std::string& path : backend.DocumentPaths()) routes.push_back(std::move(path));
  routes.insert(routes.end(), {"/v1/realtime/ws", "/v1/chat/ws"});
  RouteLabels routeLabels(routes);
  const metrics::NodeMetrics* metricsOnHttp = options.metricsOnHttp ? &nodeMetrics : nullptr;
  HttpServer http(
      HttpServerOptions{.host = options.host,
                        .port = options.port,
                        .ioThreads = options.ioThreads,
                        .readThreads = options.readThreads,
                        .writeThreads = options.threads,
                        .requestTimeoutSeconds = options.requestTimeoutSeconds,
                        .idleTimeoutSeconds = options.idleTimeoutSeconds,
                        .maxConnections = options.maxConnections,
                        .maxConnectionsPerAddress = options.maxConnectionsPerAddress,
                        .listenBacklog = options.listenBacklog,
                        .maxBodyBytes = limits::MAX_BODY_BYTES,
                        .onAnswered =
                            [&nodeMetrics, &routeLabels, &webFiles](std::string_view path, int status,
                                                                    std::chrono::nanoseconds duration) {
                              const bool file = webFiles && web::WebFiles::Serves(path);
                              nodeMetrics.ObserveHttp(file ? "static" : routeLabels.Label(path), status, duration);
                              if (path == "/v1/login/custom-id") {
                                (status == 200 ? nodeMetrics.loginsAccepted : nodeMetrics.loginsRefused).Add();
                              }
                            }},
      [&backend, &webFiles, &health, metricsOnHttp](const HttpRequest& request) {
        if (std::optional<HttpResponse> answer = AnswerOperatorRoute(request, health, metricsOnHttp)) return *answer;
        if (webFiles && web::WebFiles::Serves(request.path)) return webFiles->Answer(request);
        HttpReply reply =
            backend.Handle(request.method, request.path, request.authorization, request.body, request.remoteAddress);
        HttpResponse response;
        response.status = reply.status;
        response.body = std::move(reply.body);
        response.retryAfterSeconds = reply.retryAfterSeconds;
        response.errorCode = reply.errorCode;
        response.playerId = std::move(reply.playerId);
        return response;
      },
      // The web files read the disk: always on a worker, never on an event loop.
      [&webFiles](std::string_view path) {
        if (webFiles && web::WebFiles::Serves(path)) return WorkerPool::ReadOnWorker;
        return IsReadRoute(path) ? WorkerPool::Read : WorkerPool::Write;
      });
  // The browser game's connections to the same two services.
  if (rooms) http.AddWebSocketRoute("/v1/realtime/ws", rooms->webSockets());
  if (chatService) http.AddWebSocketRoute("/v1/chat/ws", chatService->webSockets());
  std::string listenError;
  if (!http.Listen(&listenError)) {
    LogStartupFault(listenError);
    if (node) node->Stop();
    if (rooms) rooms->Stop();
    if (chatService) chatService->Stop();
    return 1;
  }
  // --metrics HOST:PORT: the operator's routes on a small listener of their own, e.g. on an internal
  // address only.
  std::unique_ptr<HttpServer> metricsHttp;
  if (!options.metricsHost.empty()) {
    metricsHttp = std::make_unique<HttpServer>(
        HttpServerOptions{.host = options.metricsHost,
                          .port = options.metricsPort,
                          .ioThreads = 1,
                          .readThreads = 1,
                          .writeThreads = 1,
                          .maxConnections = 64,
                          .maxConnectionsPerAddress = 16},
        [&health, &nodeMetrics](const HttpRequest& request) {
          if (std::optional<HttpResponse> answer = AnswerOperatorRoute(request, health, &nodeMetrics)) return *answer;
          HttpResponse missing;
          missing.status = 404;
          missing.body = "only /metrics, /healthz and /readyz here\n";
          missing.contentType = "text/plain; charset=utf-8";
          return missing;
        },
        [](std::string_view) { return WorkerPool::Read; });
    if (!metricsHttp->Listen(&listenError)) {
      std::cerr << "fourinarow-server: --metrics: " << listenError << "\n";
      if (node) node->Stop();
      if (rooms) rooms->Stop();
      if (chatService) chatService->Stop();
      return 1;
    }
  }
  std::cout << "listening on " << options.host << ":" << http.port() << std::endl;
  if (metricsHttp) Log::Info("metrics on " + options.metricsHost + ":" + std::to_string(metricsHttp->port()));
  Log::Info("database " + DescribeLocation(options.dbPath));
  if (webFiles) Log::Info("web game from " + webFiles->root().string() + " at /");

  http.Start();
  if (metricsHttp) metricsHttp->Start();
  std::atomic<bool> stopped{false};
  WaitForStopSignal(stopped);
  // Not ready at once (the load balancer sends new players elsewhere) while the running matches play
  // on; logins, chat and the HTTP side keep answering until the end of the drain.
  health.SetDraining(true);
  if (rooms) DrainRooms(*rooms, options.drainSeconds);
  // NOTE: the services stop while the HTTP loops still run, so that their last notice and close
  // frame reach the WebSocket clients as the ENet clients get theirs; then the HTTP side stops.
  if (rooms) rooms->Stop();
  if (directory) directory->RemoveAll(1000);
  if (chatService) chatService->Stop();
  if (presence) presence->RemoveAll(1000);
  http.Stop();
  if (metricsHttp) metricsHttp->Stop();
  health.Stop();
  if (node) node->Stop();
  Log::Info("stopped");
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  // Signals are taken by WaitForStopSignal; every thread started later inherits this mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  cli::Parsed<ServerOptions> parsed = ParseServerOptions(argc, argv, std::cout, std::cerr);
  if (!parsed.options) return parsed.exitStatus;
  const ServerOptions* options = &*parsed.options;
  UseServerLog(options->logFormat);
  Log::SetLevel(options->logLevel);
  if (options->admin) {
    auto storage = OpenStorage({.location = options->dbPath, .connections = 1});
    if (!storage.ok()) {
      LogStartupFault(storage.status().message());
      return 1;
    }
    return RunAdminCommand(**storage, options->adminArgs);
  }
  return RunServer(*options);
}
