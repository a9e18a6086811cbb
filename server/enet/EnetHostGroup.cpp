// EnetHostGroup: the ENet hosts, epoll set and wake-up eventfd of an ENet service.
#include "server/enet/EnetHostGroup.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace fourinarow::server {

Status EnetHostGroup::Bind(const Spec& spec, int& epoll, int& wake, std::vector<ENetHost*>& hosts,
                           std::vector<int>& ports) {
  const std::string service = spec.service;
  if (enet_initialize() != 0) return Status(StatusCode::IoError, service + ": ENet failed to initialise");
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, spec.host.c_str()) != 0 &&
      enet_address_set_host(&address, spec.host.c_str()) != 0) {
    return Status(StatusCode::InvalidArgument, service + ": cannot resolve " + spec.host);
  }
  if (spec.port != 0 && spec.port + spec.hostCount - 1 > 65535) {
    return Status(StatusCode::InvalidArgument, service + ": ports " + std::to_string(spec.port) + ".." +
                                                   std::to_string(spec.port + spec.hostCount - 1) + " do not fit");
  }
  epoll = epoll_create1(EPOLL_CLOEXEC);
  wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll < 0 || wake < 0) return Status(StatusCode::IoError, service + ": epoll or eventfd failed");
  epoll_event wakeEvent{};
  wakeEvent.events = EPOLLIN;
  wakeEvent.data.u32 = UINT32_MAX;
  epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &wakeEvent);

  for (int i = 0; i < spec.hostCount; ++i) {
    address.port = static_cast<enet_uint16>(spec.port == 0 ? 0 : spec.port + i);
    ENetHost* host = enet_host_create(&address, static_cast<size_t>(spec.peersPerHost), spec.channels, 0, 0);
    if (!host) {
      return Status(StatusCode::IoError, service + ": cannot listen on " + spec.host + ":" +
                                             std::to_string(address.port) + " (UDP)");
    }
    host->checksum = enet_crc32;
    host->mtu = spec.mtu;
    host->maximumPacketSize = spec.maxPacketBytes;
    host->maximumWaitingData = spec.maxWaitingBytes;
    if (spec.peersPerAddress > 0) host->duplicatePeers = static_cast<size_t>(spec.peersPerAddress);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, spec.socketBufferBytes);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, spec.socketBufferBytes);
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);
    hosts.push_back(host);
    ports.push_back(bound.port);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(epoll, EPOLL_CTL_ADD, host->socket, &event);
  }
  return Status();
}

// Resetting everything makes a second call harmless.
void EnetHostGroup::Close(int& epoll, int& wake, std::vector<ENetHost*>& hosts) {
  for (ENetHost* host : hosts) enet_host_destroy(host);
  hosts.clear();
  if (epoll >= 0) close(epoll);
  if (wake >= 0) close(wake);
  epoll = wake = -1;
}

}  // namespace fourinarow::server
