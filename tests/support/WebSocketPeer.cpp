// WebSocketPeer on Boost.Beast: one io_context run only inside Poll() (and the blocking Connect).
#include "support/WebSocketPeer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <deque>

namespace fourinarow::testing {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
}  // namespace

struct WebSocketPeer::State {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::deque<std::pair<std::string, bool>> outgoing;  // bytes, text
  bool writing = false;
  bool reading = false;
  bool wantReading = true;
  bool open = false;
  bool closing = false;
  bool closeAfterWrite = false;
  std::deque<bool> pings;  // waiting to go, in turn with the messages
};

WebSocketPeer::WebSocketPeer() : _state(std::make_unique<State>()) {}

WebSocketPeer::~WebSocketPeer() {
  beast::error_code ignored;
  beast::get_lowest_layer(_state->ws).socket().close(ignored);
}

bool WebSocketPeer::Connect(int port, const std::string& path, int* status) {
  State& s = *_state;
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  tcp::socket& socket = beast::get_lowest_layer(s.ws).socket();
  socket.open(tcp::v4(), ec);
  if (!ec && _receiveBufferBytes > 0) {
    socket.set_option(asio::socket_base::receive_buffer_size(_receiveBufferBytes), ec);
    int segment = 1200;
    setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof(segment));
  }
  if (!ec) socket.connect(endpoint, ec);
  if (ec) return false;
  beast::get_lowest_layer(s.ws).socket().set_option(tcp::no_delay(true), ec);
  websocket::response_type response;
  s.ws.handshake(response, "127.0.0.1:" + std::to_string(port), path, ec);
  if (status) *status = static_cast<int>(response.result_int());
  if (ec) return false;
  s.ws.binary(true);
  s.ws.auto_fragment(false);  // one frame per message: its header tells the whole size
  s.open = true;
  Poll();
  return true;
}

void WebSocketPeer::Send(const std::string& bytes) {
  _state->outgoing.emplace_back(bytes, false);
  Poll();
}

void WebSocketPeer::SendText(const std::string& text) {
  _state->outgoing.emplace_back(text, true);
  Poll();
}

void WebSocketPeer::SendPing() {
  _state->pings.push_back(true);
  Poll();
}

void WebSocketPeer::SetReading(bool reading) {
  _state->wantReading = reading;
  Poll();
}

void WebSocketPeer::Close() {
  State& s = *_state;
  if (!s.open || closed || s.closing) return;
  s.closing = true;
  // NOTE: the close goes after the message being written; the read under way sees the server's answer.
  auto start = [this] {
    _state->ws.async_close(websocket::close_code::normal, [](const beast::error_code&) {});
  };
  if (!s.writing) {
    start();
  } else {
    s.closeAfterWrite = true;
  }
  Poll();
}

void WebSocketPeer::Poll() {
  State& s = *_state;
  if (!s.open) return;
  // Until nothing is ready: a finished read or write starts the next one.
  while (true) {
    StartOperations();
    const size_t ran = s.io.poll();
    s.io.restart();
    if (ran == 0) return;
  }
}

void WebSocketPeer::StartOperations() {
  State& s = *_state;
  if (closed) return;
  if (s.wantReading && !s.reading) {
    s.reading = true;
    s.ws.async_read(s.buffer, [this](const beast::error_code& ec, size_t) {
      State& state = *_state;
      state.reading = false;
      if (ec) {
        closed = true;
        closeCode = static_cast<int>(state.ws.reason().code);
        closeReason = std::string(state.ws.reason().reason.c_str());
        return;
      }
      if (state.ws.got_text()) {
        ++textReceived;
      } else {
        received.push_back(beast::buffers_to_string(state.buffer.data()));
      }
      state.buffer.consume(state.buffer.size());
    });
  }
  if (!s.writing && !s.closing && !s.pings.empty()) {
    s.writing = true;
    s.pings.pop_front();
    s.ws.async_ping({}, [this](const beast::error_code&) { _state->writing = false; });
    return;
  }
  if (!s.writing && !s.closing && !s.outgoing.empty()) {
    s.writing = true;
    s.ws.text(s.outgoing.front().second);
    s.ws.async_write(asio::buffer(s.outgoing.front().first), [this](const beast::error_code& ec, size_t) {
      State& state = *_state;
      state.writing = false;
      state.outgoing.pop_front();
      if (ec) state.outgoing.clear();  // the server has gone; the read side reports how
      if (state.closeAfterWrite) {
        state.closeAfterWrite = false;
        state.outgoing.clear();
        state.ws.async_close(websocket::close_code::normal, [](const beast::error_code&) {});
      }
    });
  }
}

PlainHttpAnswer PlainGet(int port, const std::string& path) {
  PlainHttpAnswer answer;
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) return answer;
  http::request<http::empty_body> request{http::verb::get, path, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.keep_alive(false);
  http::write(stream, request, ec);
  if (ec) return answer;
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response, ec);
  if (ec) return answer;
  answer.status = static_cast<int>(response.result_int());
  answer.body = response.body();
  answer.upgrade = std::string(response[http::field::upgrade]);
  return answer;
}

}  // namespace fourinarow::testing
