// What the proxy reads of a request's head and what it sends the server in its place: a table of
// heads (plain requests, tunnels, WebSocket upgrades, heads it does not serve), and the server's
// response head told that the connection ends.
#include "ui/web/ProxyRequestHead.h"

#include <string>

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(ProxyRequestHeadTest, ReadsWhereARequestGoesAndWhatGoesOn) {
  struct Case {
    const char* head;
    bool served;
    bool tunnel = false;
    const char* host = "";
    int port = 0;
    const char* origin = "";
    const char* forwarded = "";
  };
  const Case cases[] = {
      {"GET http://example.org/a?b=1 HTTP/1.1\r\nHost: example.org\r\nProxy-Connection: "
       "keep-alive\r\nConnection: keep-alive\r\nKeep-Alive: 5\r\n\r\n",
       true, false, "example.org", 80, "",
       "GET /a?b=1 HTTP/1.1\r\nHost: example.org\r\nConnection: close\r\n\r\n"},
      {"POST http://127.0.0.1:8080 HTTP/1.1\r\nOrigin: http://192.0.2.2\r\nContent-Length: "
       "1\r\n\r\n",
       true, false, "127.0.0.1", 8080, "http://192.0.2.2",
       "POST / HTTP/1.1\r\nOrigin: http://192.0.2.2\r\nContent-Length: 1\r\nConnection: "
       "close\r\n\r\n"},
      {"GET http://[::1]:9222/socket HTTP/1.1\r\nUpgrade: websocket\r\nConnection: "
       "Upgrade\r\norigin:  null \r\n\r\n",
       true, false, "::1", 9222, "null",
       "GET /socket HTTP/1.1\r\nUpgrade: websocket\r\norigin:  null \r\nConnection: "
       "Upgrade\r\n\r\n"},
      {"GET ws://127.0.0.1/socket HTTP/1.1\r\nOrigin: http://192.0.2.2\r\nUpgrade: "
       "websocket\r\nConnection: Upgrade\r\n\r\n",
       true, false, "127.0.0.1", 80, "http://192.0.2.2",
       "GET /socket HTTP/1.1\r\nOrigin: http://192.0.2.2\r\nUpgrade: websocket\r\nConnection: "
       "Upgrade\r\n\r\n"},
      {"CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n", true, true,
       "example.org", 443, "", ""},
      {"CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", true, true, "::1", 8443, "", ""},
      // Heads this proxy does not serve.
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
      {"GET https://example.org/ HTTP/1.1\r\n\r\n", false},
      {"GET wss://example.org/ HTTP/1.1\r\n\r\n", false},
      {"GET ftp://example.org/ HTTP/1.1\r\n\r\n", false},
      {"GET http://user:secret@example.org/ HTTP/1.1\r\n\r\n", false},
      {"GET http://example.org:70000/ HTTP/1.1\r\n\r\n", false},
      {"CONNECT example.org HTTP/1.1\r\n\r\n", false},
      {"CONNECT ::1:443 HTTP/1.1\r\n\r\n", false},
      {"CONNECT example.org:0 HTTP/1.1\r\n\r\n", false},
      {"get http://example.org/ HTTP/1.1\r\n\r\n", false},
      {"GET http://example.org/ SPDY\r\n\r\n", false},
      {"GET http://example.org/ HTTP/1.1\r\nno colon here\r\n\r\n", false},
      {"GET http://example.org/ HTTP/1.1\r\nHost: example.org\r\n", false},
      {"\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    std::optional<ProxyRequestHead> head = ProxyRequestHead::parse(c.head);
    ASSERT_EQ(head.has_value(), c.served);
    if (!head) continue;
    EXPECT_EQ(head->tunnel, c.tunnel);
    EXPECT_EQ(head->host, c.host);
    EXPECT_EQ(head->port, c.port);
    EXPECT_EQ(head->origin, c.origin);
    EXPECT_EQ(head->forwardedHead, c.forwarded);
  }
}

TEST(ProxyRequestHeadTest, AResponseSaysItsConnectionEndsButASwitchOfProtocolsKeepsIt) {
  EXPECT_EQ(ProxyRequestHead::closingResponseHead(
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\nKeep-Alive: "
                "timeout=5\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n");
  const std::string switching =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  EXPECT_EQ(ProxyRequestHead::closingResponseHead(switching), switching);
}

}  // namespace
}  // namespace ui
