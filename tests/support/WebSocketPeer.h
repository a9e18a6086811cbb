// A WebSocket client for the black-box tests, on Boost.Beast: connects to the server's HTTP port,
// sends binary or text messages, and collects what arrives. It has no thread of its own: Poll() runs
// what has arrived, like the ENet clients' Service(), so a test pumps it beside them.
//
//   WebSocketPeer peer;
//   ASSERT_TRUE(peer.Connect(server.port(), "/v1/realtime/ws"));
//   peer.Send(envelope.SerializeAsString());
//   ... peer.Poll(); peer.received ... peer.closed, peer.closeCode
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace fourinarow::testing {

class WebSocketPeer {
 public:
  WebSocketPeer();
  ~WebSocketPeer();
  WebSocketPeer(const WebSocketPeer&) = delete;
  WebSocketPeer& operator=(const WebSocketPeer&) = delete;

  // The opening handshake with ws://127.0.0.1:PORT/PATH; false when it failed (the HTTP status of a
  // refusal in *status, when given).
  bool Connect(int port, const std::string& path, int* status = nullptr);
  // Before Connect: a small receive buffer and segment size, so that a client that stops reading
  // pushes back on the server within a few kilobytes. (On loopback the segments are 64 KiB, and the
  // server's send buffer grows with them to megabytes.)
  void SetReceiveBuffer(int bytes) { _receiveBufferBytes = bytes; }
  // Queues one binary (or text) message and starts writing it; Poll() finishes the writing.
  void Send(const std::string& bytes);
  void SendText(const std::string& text);
  // A WebSocket ping (a control frame; the browser's API has none).
  void SendPing();
  // Stops reading (a client that does not keep up), or starts again.
  void SetReading(bool reading);
  // Our own close frame (1000).
  void Close();
  // Runs what is ready: messages into `received`, the end of the connection into `closed`.
  void Poll();

  std::vector<std::string> received;  // binary messages, in arrival order
  size_t textReceived = 0;            // text messages (the server sends none)
  bool closed = false;
  int closeCode = 0;  // the close frame's code; 0 when the connection ended without one
  std::string closeReason;

 private:
  void StartOperations();

  int _receiveBufferBytes = 0;

  struct State;
  std::unique_ptr<State> _state;
};

struct PlainHttpAnswer {
  int status = 0;  // 0 when there was no answer
  std::string body;
  std::string upgrade;  // the Upgrade header
};

// A GET of http://127.0.0.1:PORT/PATH without any upgrade header.
PlainHttpAnswer PlainGet(int port, const std::string& path);

}  // namespace fourinarow::testing
