// The bare ENet echo server (see EchoServer.h).
#include "EchoServer.h"

#include <enet/enet.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "protocol/RealtimeCodes.h"

namespace fourinarow::loadgen {

namespace limits = ::fourinarow::protocol::realtime_limits;

namespace {

// The child: echoes until its parent goes (SIGTERM).
[[noreturn]] void RunEcho(int reportFd) {
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = 0;
  ENetHost* host = enet_host_create(&address, 16, limits::CHANNELS, 0, 0);
  int port = 0;
  ENetAddress bound{};
  if (host && enet_socket_get_address(host->socket, &bound) == 0) port = bound.port;
  if (host) {
    host->checksum = enet_crc32;
    host->mtu = limits::MTU;
  }
  ssize_t written = write(reportFd, &port, sizeof port);
  (void)written;
  close(reportFd);
  if (port == 0) _exit(1);
  int poller = epoll_create1(0);
  epoll_event want{};
  want.events = EPOLLIN;
  epoll_ctl(poller, EPOLL_CTL_ADD, host->socket, &want);
  while (true) {
    epoll_event ready;
    epoll_wait(poller, &ready, 1, 20);
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        enet_peer_timeout(event.peer, 0, 30000, 30000);
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        ENetPacket* echo = enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(event.peer, 0, echo) != 0) enet_packet_destroy(echo);
        enet_packet_destroy(event.packet);
      }
    }
    enet_host_flush(host);
  }
}

}  // namespace

bool EchoServer::Start() {
  int report[2];
  if (pipe(report) != 0) return false;
  _pid = fork();
  if (_pid == 0) {
    close(report[0]);
    RunEcho(report[1]);
  }
  close(report[1]);
  if (_pid < 0) {
    close(report[0]);
    return false;
  }
  int port = 0;
  ssize_t got = read(report[0], &port, sizeof port);
  close(report[0]);
  _port = got == sizeof port ? port : 0;
  if (_port == 0) Stop();
  return _port > 0;
}

void EchoServer::Stop() {
  if (_pid <= 0) return;
  kill(_pid, SIGTERM);
  waitpid(_pid, nullptr, 0);
  _pid = -1;
}

}  // namespace fourinarow::loadgen
