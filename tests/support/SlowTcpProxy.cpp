// SlowTcpProxy: one thread accepts; each connection has a reader of each side and a writer that
// hands the client's bytes on once their delay has passed.
#include "support/SlowTcpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <string>

namespace fourinarow::testing {

struct SlowTcpProxy::Connection {
  int client = -1;
  int server = -1;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> pending;  // client's bytes
  bool closed = false;
};

namespace {
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

SlowTcpProxy::SlowTcpProxy(int targetPort, std::chrono::milliseconds delay) : _targetPort(targetPort), _delay(delay) {}

SlowTcpProxy::~SlowTcpProxy() {
  _stop = true;
  if (_listen >= 0) shutdown(_listen, SHUT_RDWR);
  if (_acceptor.joinable()) _acceptor.join();
  {
    std::lock_guard lock(_mutex);
    for (auto& connection : _connections) {
      {
        std::lock_guard inner(connection->mutex);
        connection->closed = true;
      }
      connection->changed.notify_all();
      shutdown(connection->client, SHUT_RDWR);
      shutdown(connection->server, SHUT_RDWR);
    }
  }
  for (std::thread& thread : _threads) thread.join();
  for (auto& connection : _connections) {
    close(connection->client);
    close(connection->server);
  }
  if (_listen >= 0) close(_listen);
}

bool SlowTcpProxy::Start() {
  _listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_listen < 0) return false;
  sockaddr_in address = Loopback(0);
  if (bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(_listen, 16) != 0) return false;
  socklen_t size = sizeof address;
  getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &size);
  _port = ntohs(address.sin_port);
  _acceptor = std::thread([this] { Accept(); });
  return true;
}

void SlowTcpProxy::Accept() {
  while (!_stop) {
    int client = accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = Loopback(_targetPort);
    if (connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      close(client);
      close(server);
      continue;
    }
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<Connection>();
    connection->client = client;
    connection->server = server;
    std::lock_guard lock(_mutex);
    _connections.push_back(connection);
    Serve(connection);
  }
}

void SlowTcpProxy::Serve(const std::shared_ptr<Connection>& connection) {
  // The client's bytes, stamped with when they may go on.
  _threads.emplace_back([this, connection] {
    char buffer[16384];
    while (true) {
      ssize_t n = recv(connection->client, buffer, sizeof buffer, 0);
      std::lock_guard lock(connection->mutex);
      if (n <= 0) {
        connection->closed = true;
        connection->changed.notify_all();
        return;
      }
      connection->pending.emplace_back(std::chrono::steady_clock::now() + _delay,
                                       std::string(buffer, static_cast<size_t>(n)));
      connection->changed.notify_all();
    }
  });
  // ... handed on in order once due.
  _threads.emplace_back([connection] {
    std::unique_lock lock(connection->mutex);
    while (true) {
      connection->changed.wait(lock, [&] { return connection->closed || !connection->pending.empty(); });
      if (connection->pending.empty()) break;
      auto due = connection->pending.front().first;
      if (std::chrono::steady_clock::now() < due) {
        connection->changed.wait_until(lock, due);
        continue;
      }
      std::string bytes = std::move(connection->pending.front().second);
      connection->pending.pop_front();
      lock.unlock();
      const bool sent = WriteAll(connection->server, bytes);
      lock.lock();
      if (!sent) break;
    }
    shutdown(connection->server, SHUT_WR);
  });
  // The server's answers, at once.
  _threads.emplace_back([connection] {
    char buffer[16384];
    while (true) {
      ssize_t n = recv(connection->server, buffer, sizeof buffer, 0);
      if (n <= 0 || !WriteAll(connection->client, std::string(buffer, static_cast<size_t>(n)))) break;
    }
    shutdown(connection->client, SHUT_RDWR);
  });
}

}  // namespace fourinarow::testing
