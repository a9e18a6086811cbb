// EnetLink on loopback against an echo host in the same process (one thread services both ends):
// the round trip of one message and a burst of messages, as the clients see them through Link, and
// the same round trip over a bare ENet peer (what the clients did before), for the link's cost.
//
//   build/bin/link_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <string>

#include "platform/net/EnetLink.h"

namespace {

using namespace fourinarow::net;

struct Echo {
  Echo() {
    enet_initialize();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    host = enet_host_create(&address, 1, 1, 0, 0);
    host->checksum = enet_crc32;
  }
  ~Echo() { enet_host_destroy(host); }
  void Service() {
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_peer_send(event.peer, 0, event.packet);
    }
    enet_host_flush(host);
  }
  ENetHost* host = nullptr;
};

// Services both ends until the link has handed back `count` messages; false on a close.
bool Receive(EnetLink& link, Echo& echo, int count) {
  LinkEvent event;
  while (count > 0) {
    while (link.Service(event)) {
      if (event.type == LinkEventType::Message) --count;
      if (event.type == LinkEventType::Closed) return false;
    }
    echo.Service();
  }
  return true;
}

bool Open(EnetLink& link, Echo& echo) {
  LinkSettings settings;
  if (!link.Connect({.host = "127.0.0.1", .port = echo.host->address.port, .webSocketPath = ""}, settings)) return false;
  LinkEvent event;
  for (int spins = 0; spins < 1000000 && !link.IsConnected(); ++spins) {
    while (link.Service(event)) {
    }
    echo.Service();
  }
  return link.IsConnected();
}

void BM_EnetLinkRoundTrip(benchmark::State& state) {
  Echo echo;
  EnetLink link;
  if (!Open(link, echo)) return state.SkipWithError("no connection");
  const std::string message(static_cast<size_t>(state.range(0)), 'm');
  for (auto _ : state) {
    link.Send(message);
    if (!Receive(link, echo, 1)) return state.SkipWithError("closed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EnetLinkRoundTrip)->Arg(64)->Arg(1024)->Arg(4096)->UseRealTime();

void BM_EnetLinkBurst(benchmark::State& state) {
  Echo echo;
  EnetLink link;
  if (!Open(link, echo)) return state.SkipWithError("no connection");
  const std::string message(64, 'm');
  const int burst = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < burst; ++i) link.Send(message);
    if (!Receive(link, echo, burst)) return state.SkipWithError("closed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * burst);
}
BENCHMARK(BM_EnetLinkBurst)->Arg(100)->UseRealTime();

// The same round trip on a bare ENet peer set up as the link sets up its own.
void BM_BareEnetRoundTrip(benchmark::State& state) {
  Echo echo;
  ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
  host->checksum = enet_crc32;
  host->mtu = 520;
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = echo.host->address.port;
  ENetPeer* peer = enet_host_connect(host, &address, 1, 0);
  ENetEvent event;
  bool connected = false;
  for (int spins = 0; spins < 1000000 && !connected; ++spins) {
    while (enet_host_service(host, &event, 0) > 0) connected = connected || event.type == ENET_EVENT_TYPE_CONNECT;
    echo.Service();
  }
  if (!connected) {
    enet_host_destroy(host);
    return state.SkipWithError("no connection");
  }
  const std::string message(static_cast<size_t>(state.range(0)), 'm');
  for (auto _ : state) {
    enet_peer_send(peer, 0, enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
    bool received = false;
    while (!received) {
      while (enet_host_service(host, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          benchmark::DoNotOptimize(event.packet->data);
          enet_packet_destroy(event.packet);
          received = true;
        }
      }
      enet_host_flush(host);
      echo.Service();
    }
  }
  enet_peer_disconnect_now(peer, 0);
  enet_host_destroy(host);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BareEnetRoundTrip)->Arg(64)->Arg(1024)->Arg(4096)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
