// The bare ENet echo server (see EchoServer.h).
#include "EchoServer.h"

#include "protocol/RealtimeCodes.h"

namespace fourinarow::loadgen {

namespace limits = ::fourinarow::protocol::realtime_limits;

bool EchoServer::Start() {
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = 0;
  _host = enet_host_create(&address, 16, limits::CHANNELS, 0, 0);
  if (!_host) return false;
  _host->checksum = enet_crc32;
  _host->mtu = limits::MTU;
  ENetAddress bound{};
  if (enet_socket_get_address(_host->socket, &bound) != 0) return false;
  _port = bound.port;
  _thread = std::thread([this] { Run(); });
  return true;
}

void EchoServer::Stop() {
  _stop = true;
  if (_thread.joinable()) _thread.join();
  if (_host) enet_host_destroy(_host);
  _host = nullptr;
}

void EchoServer::Run() {
  while (!_stop.load()) {
    ENetEvent event;
    // Waits in the socket for up to 5 ms, then drains what arrived.
    int got = enet_host_service(_host, &event, 5);
    while (got > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        enet_peer_timeout(event.peer, 0, 30000, 30000);
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        ENetPacket* echo = enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(event.peer, 0, echo) != 0) enet_packet_destroy(echo);
        enet_packet_destroy(event.packet);
        enet_host_flush(_host);
      }
      got = enet_host_service(_host, &event, 0);
    }
  }
}

}  // namespace fourinarow::loadgen
