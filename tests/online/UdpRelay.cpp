// UdpRelay: one poll loop over the listening socket and a socket per connection.
#include "online/UdpRelay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>

namespace fourinarow::testing {
namespace {

// Forwards loopback datagrams between clients and one target port, with a worker thread doing the
// socket traffic. Start binds the listening ports and launches Run, which gives each new pair of
// listening socket and sender address a Link with its own upstream socket; later datagrams travel
// through that Link in either direction. The mutex guards the links, shared by Run and the calling
// thread, while the target port, drop count and stop flag are atomics. The destructor stops and
// joins the thread before closing any descriptor.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

UdpRelay::~UdpRelay() {
  _stop = true;
  if (_wake[1] >= 0) {
    char c = 0;
    [[maybe_unused]] ssize_t n = write(_wake[1], &c, 1);
  }
  // Run uses the sockets and the pipe until it returns, so the closes below have to come after the
  // join.
  if (_thread.joinable()) _thread.join();
  for (Link& link : _links)
    if (link.upstream >= 0) close(link.upstream);
  for (int fd : _listens) close(fd);
  for (int fd : {_wake[0], _wake[1]})
    if (fd >= 0) close(fd);
}

bool UdpRelay::Start(int count) {
  if (pipe2(_wake, O_CLOEXEC) != 0) return false;
  // A free port, then the ones after it; another try from a new free port when one is taken.
  for (int attempt = 0; attempt < 50 && static_cast<int>(_listens.size()) < count; ++attempt) {
    for (int fd : _listens) close(fd);
    _listens.clear();
    for (int i = 0; i < count; ++i) {
      int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      // Port 0 lets the system pick a free port, read back below; with 40000 picked, the next
      // sockets try 40001, 40002 and so on.
      sockaddr_in address = Loopback(i == 0 ? 0 : _port + i);
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        break;
      }
      _listens.push_back(fd);
      if (i == 0) {
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        _port = ntohs(address.sin_port);
      }
    }
  }
  if (static_cast<int>(_listens.size()) < count) return false;
  _thread = std::thread([this] { Run(); });
  return true;
}

void UdpRelay::CutOff(int index) {
  std::lock_guard lock(_mutex);
  if (index >= 0 && static_cast<size_t>(index) < _links.size()) _links[static_cast<size_t>(index)].cut = true;
}

int UdpRelay::Connections() const {
  std::lock_guard lock(_mutex);
  return static_cast<int>(_links.size());
}

bool UdpRelay::WaitForConnections(int count, double seconds) {
  std::unique_lock lock(_mutex);
  return _changed.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return static_cast<int>(_links.size()) >= count; });
}

void UdpRelay::SetLoss(double fraction, uint32_t seed) {
  std::lock_guard lock(_mutex);
  _loss = fraction;
  _random.seed(seed);
}

void UdpRelay::SetUpstreamFilter(std::function<bool(const uint8_t* data, size_t size)> drop) {
  std::lock_guard lock(_mutex);
  _upstreamFilter = std::move(drop);
}

bool UdpRelay::Lose() {
  return _loss > 0 && std::uniform_real_distribution<double>(0, 1)(_random) < _loss;
}

void UdpRelay::Run() {
  char buffer[65536];
  while (!_stop) {
    std::vector<pollfd> fds = {{_wake[0], POLLIN, 0}};
    for (int fd : _listens) fds.push_back({fd, POLLIN, 0});
    const size_t firstLink = fds.size();
    {
      std::lock_guard lock(_mutex);
      for (const Link& link : _links) fds.push_back({link.upstream, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    if (fds[0].revents) break;
    for (size_t l = 0; l < _listens.size(); ++l) {
      if (!(fds[1 + l].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t size = sizeof from;
      ssize_t n = recvfrom(_listens[l], buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n >= 0) {
        std::unique_lock lock(_mutex);
        Link* link = nullptr;
        for (Link& known : _links)
          if (known.listen == l && SameAddress(known.client, from)) link = &known;
        if (!link) {
          Link fresh;
          fresh.listen = l;
          fresh.client = from;
          fresh.upstream = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
          _links.push_back(fresh);
          link = &_links.back();
          _changed.notify_all();
        }
        const sockaddr_in target = Loopback(_targetPort);
        const bool filtered =
            _upstreamFilter && _upstreamFilter(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(n));
        if (link->cut || _targetPort == 0 || Lose() || filtered) {
          ++_dropped;
        } else {
          sendto(link->upstream, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target);
        }
      }
    }
    for (size_t i = firstLink; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n < 0) continue;
      std::lock_guard lock(_mutex);
      const Link& link = _links[i - firstLink];
      if (link.cut || Lose()) {
        ++_dropped;
        continue;
      }
      sendto(_listens[link.listen], buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&link.client),
             sizeof link.client);
    }
  }
}

}  // namespace fourinarow::testing
