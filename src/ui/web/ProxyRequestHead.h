#pragma once

#include <optional>
#include <string>

namespace ui {

// The head of a request sent to an HTTP proxy, read and rewritten for the server it goes to.
// CONNECT names a host and port to open a tunnel to; any other method names an absolute http URL
// (or the ws URL of a WebSocket's handshake),
// whose request goes on to the server in origin form with the proxy's own headers taken out. A
// request is one connection: it is sent on with "Connection: close" (but for a protocol upgrade,
// a WebSocket, whose connection is the socket's), so that no later request of the client can
// travel a connection opened and judged for another. Pure functions; any thread.
//
//   auto head = ui::ProxyRequestHead::parse("GET http://example.org/a HTTP/1.1\r\n...\r\n\r\n");
//   send(server, head->forwarded());
struct ProxyRequestHead {
  bool tunnel = false;  // CONNECT
  std::string host;     // IPv6 without brackets
  int port = 0;
  // The Origin header's value, "" when there is none.
  std::string origin;
  bool upgrade = false;
  // The head to send the server (empty for a tunnel).
  std::string forwardedHead;

  // The head `head` (up to and with its empty line), or nothing when it is not a proxy request
  // this proxy serves (malformed, origin form, a scheme other than http and ws, a port out of
  // range).
  static std::optional<ProxyRequestHead> parse(const std::string& head);

  // The response head `head` of the server, told that the connection ends with the response
  // (but for a switch of protocols, 101).
  static std::string closingResponseHead(const std::string& head);
};

}  // namespace ui
