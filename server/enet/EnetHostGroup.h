// The listening side both ENet services share: a row of ENet hosts on consecutive UDP ports, an
// epoll set over their sockets (each event's data is its host's index) and an eventfd that wakes the
// service thread (its events carry UINT32_MAX).
//
//   EnetHostGroup::Spec spec{"chat", options.host, options.port, options.hostCount, options.peersPerHost,
//                            limits::CHANNELS, limits::MTU};
//   if (Status bound = EnetHostGroup::Bind(spec, _epoll, _wake, _hosts, _ports); !bound.ok()) return bound;
//   ...
//   EnetHostGroup::Close(_epoll, _wake, _hosts);   // in the destructor
#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Status.h"

namespace fourinarow::server {

struct EnetHostGroup {
  // The services' largest ENet packet, in their largest messages (see maxPacketBytes below).
  static constexpr size_t MAX_PACKET_MESSAGES = 16;

  struct Spec {
    const char* service;   // the messages' prefix: "chat", "realtime"
    std::string host;      // the address to listen on
    int port = 0;          // the first host's port; 0: any free ports
    int hostCount = 1;
    int peersPerHost = 1;
    size_t channels = 1;
    uint32_t mtu = 1400;
    int socketBufferBytes = 4 * 1024 * 1024;
    // The largest packet a peer may send: a larger one is refused at its first fragment, before ENet
    // allocates room to reassemble it (ENet's default is 32 MiB). The services take a few times their
    // largest message, so that one a little over it still arrives and is answered as a bad message.
    // NOTE: a refused fragment is never acknowledged: the connection's later messages wait behind it
    // until the client gives up.
    size_t maxPacketBytes = 64 * 1024;
    // What one peer's received packets may add up to while they wait to be handed to the service
    // (packets being reassembled included); past it ENet leaves the next ones unacknowledged, so the
    // client sends them again later.
    size_t maxWaitingBytes = 128 * 4096;
    // Peers one IP address may hold on each host, counting half-open ones (ENet refuses the next
    // connect before it takes a place); 0: as many as the host has.
    int peersPerAddress = 0;
  };

  // Initialises ENet, opens the epoll set and the eventfd and binds the hosts, filling `hosts` and
  // their bound `ports`. On failure what was opened stays in the out-parameters, for Close.
  static Status Bind(const Spec& spec, int& epoll, int& wake, std::vector<ENetHost*>& hosts, std::vector<int>& ports);

  static void Close(int& epoll, int& wake, std::vector<ENetHost*>& hosts);
};

}  // namespace fourinarow::server
