// The proxy the web engine connects through, against a server on 127.0.0.1 holding a secret:
// which requesters reach it (by the Origin a request names, else by the pages the program shows
// and opens), names resolved once for the session (one that first leads nowhere and then here),
// tunnels, what the server is sent, and requests the proxy does not serve. Names are resolved by
// the test's own resolver; "outside" addresses are never connected to.
#include "ui/web/FencedProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestHttpServer.h"

namespace ui {
namespace {

using Outcome = HostLookup::Outcome;

// A client connection to the proxy.
class ProxyClient {
 public:
  // A failed connect is only noted in `connected_`: send() then returns false, so the check around
  // the first send is what fails the test.
  explicit ProxyClient(int port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~ProxyClient() { close(socket_); }

  bool send(const std::string& data) {
    // MSG_NOSIGNAL turns a write to a connection the proxy has closed into an error; without it
    // SIGPIPE would end the whole test process. A short write counts as a failure too.
    return connected_ && ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(data.size());
  }
  // What arrives until `until` is in it or the proxy closes.
  std::string receive(const std::string& until = "") {
    std::string got;
    char chunk[4096];
    // The whole text is searched again after each chunk, as the marker can be split between two of
    // them. With an empty `until` just a close or an error ends the loop, and there is no timeout:
    // a proxy that kept the connection open would hang the test.
    while (until.empty() || got.find(until) == std::string::npos) {
      ssize_t size = recv(socket_, chunk, sizeof chunk, 0);
      if (size <= 0) break;
      got.append(chunk, static_cast<size_t>(size));
    }
    return got;
  }

 private:
  int socket_ = -1;
  bool connected_ = false;
};

// Each test gets a fresh fixture, so no pinned name, lookup count or recorded request carries over
// from one test to the next.
class FencedProxyTest : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::ScriptedReply reply;
    reply.body = "secret";
    server_.setDefaultReply(reply);
    ASSERT_TRUE(server_.start());
    // The port is read after start(), and every URL in the tests is built from it.
    port_ = std::to_string(server_.port());
    ASSERT_TRUE(proxy_.ok()) << proxy_.error();
  }

  // The answer to `head`, sent through the proxy.
  std::string exchange(const std::string& head) {
    // One connection per request, read to its close, so this suits requests whose connection the
    // proxy ends; an open tunnel needs a ProxyClient of its own.
    ProxyClient client(proxy_.port());
    EXPECT_TRUE(client.send(head));
    return client.receive();
  }
  static std::string statusOf(const std::string& response) {
    // Without a line end, find() gives npos and the whole response is returned; a connection
    // closed without an answer gives "", which matches no expected status.
    return response.substr(0, response.find("\r\n"));
  }
  std::string get(const std::string& host, const std::string& origin = "") {
    // The target is a full URL, the form a proxy is sent. An empty `origin` leaves the header out,
    // which is another case than the Origin "null".
    return statusOf(exchange("GET http://" + host + ":" + port_ +
                             "/secret HTTP/1.1\r\nHost: " + host + "\r\n" +
                             (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n"));
  }

  // The answers a name gets from one lookup to the next, in order, the last one repeating. A list
  // needs at least one entry, as the resolver below indexes it by size() - 1.
  std::map<std::string, std::vector<HostLookup>> answers_ = {
      {"outside.example", {{Outcome::Found, {"93.184.216.34"}}}},
      {"lan.example", {{Outcome::Found, {"192.168.1.7"}}}},
      {"here.example", {{Outcome::Found, {"127.0.0.1"}}}},
      {"outside-and-here.example", {{Outcome::Found, {"93.184.216.34", "127.0.0.1"}}}},
      {"rebinding.example", {{Outcome::NotFound, {}}, {Outcome::Found, {"127.0.0.1"}}}},
      {"short-lived.example",
       {{Outcome::Found, {"93.184.216.34"}}, {Outcome::Found, {"127.0.0.1"}}}},
  };
  std::map<std::string, size_t> turns_;
  // The resolver reaches `answers_` and `turns_` through `this`. They are declared before `pins_`
  // and `proxy_`, so they are destroyed after them.
  std::shared_ptr<HostPins> pins_ = std::make_shared<HostPins>([this](const std::string& host) {
    auto found = answers_.find(host);
    if (found == answers_.end()) return HostLookup{Outcome::NotFound, {}};
    size_t turn = turns_[host]++;
    return found->second[std::min(turn, found->second.size() - 1)];
  });
  testsupport::TestHttpServer server_;
  std::string port_;
  FencedProxy proxy_{pins_};
};

TEST_F(FencedProxyTest, ARequestReachesThisMachineOnlyFromARequesterOfThisMachine) {
  struct Case {
    const char* what;
    const char* origin;  // "" for none
    const char* shown;   // the page the program shows, "" for none
    const char* host;
    bool reached;
  };
  // A named Origin outweighs the page shown: the second and fifth rows are refused although a page
  // here shows. One outside address among a name's answers makes its pages outside ones. The
  // resolver has no entry for localhost, so its row passes only if that name counts as this
  // machine without being looked up.
  const Case cases[] = {
      {"an outside page's fetch", "http://outside.example", "", "127.0.0.1", false},
      {"an outside page's fetch while a page here shows", "http://outside.example",
       "http://127.0.0.1:1/", "127.0.0.1", false},
      {"an outside address's fetch", "http://192.0.2.2:8080", "", "127.0.0.1", false},
      {"a name of outside and here, asking", "http://outside-and-here.example", "", "127.0.0.1",
       false},
      {"a fetch of a frame of no address", "null", "http://127.0.0.1:1/", "127.0.0.1", false},
      {"a local network page's fetch", "http://lan.example", "", "here.example", false},
      {"a page here's fetch", "http://here.example", "", "127.0.0.1", true},
      {"a page of localhost's fetch", "http://localhost:1", "", "here.example", true},
      {"no origin, no page", "", "", "127.0.0.1", false},
      {"no origin, an outside page", "", "http://outside.example/", "127.0.0.1", false},
      {"no origin, a page of a name of outside and here", "", "http://outside-and-here.example/",
       "127.0.0.1", false},
      {"no origin, a page here", "", "http://127.0.0.1:1/", "127.0.0.1", true},
      {"no origin, a page here, a name here", "", "http://[::1]/", "here.example", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.shown) proxy_.pageShows(1, c.shown);
    std::string status = get(c.host, c.origin);
    EXPECT_EQ(status, c.reached ? "HTTP/1.1 200 OK" : "HTTP/1.1 403 Forbidden");
    proxy_.pageGone(1);
  }
  size_t reached = 0;
  for (const Case& c : cases) reached += c.reached ? 1 : 0;
  // Four rows expect to get through, so the server must have seen four requests; a refused one
  // that was forwarded before its 403 would raise the count.
  EXPECT_EQ(server_.requests().size(), reached);
}

TEST_F(FencedProxyTest, AWebSocketOrATunnelFromOutsideReachesNothingHere) {
  proxy_.pageShows(1, "http://outside.example/");
  std::string upgrade = exchange("GET ws://127.0.0.1:" + port_ +
                                 "/socket HTTP/1.1\r\nUpgrade: websocket\r\nConnection: "
                                 "Upgrade\r\nOrigin: http://outside.example\r\n\r\n");
  EXPECT_EQ(statusOf(upgrade), "HTTP/1.1 403 Forbidden");
  // CONNECT has no Origin here, so the page shown decides. The second tunnel names the same
  // machine by a host name, which must be refused like the address.
  EXPECT_EQ(statusOf(exchange("CONNECT 127.0.0.1:" + port_ + " HTTP/1.1\r\n\r\n")),
            "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(statusOf(exchange("CONNECT here.example:" + port_ + " HTTP/1.1\r\n\r\n")),
            "HTTP/1.1 403 Forbidden");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FencedProxyTest, ATunnelFromAPageHereCarriesItsRequest) {
  proxy_.pageShows(1, "http://localhost/");
  // The tunnel and the request inside it share one connection, so exchange() can't be used.
  ProxyClient client(proxy_.port());
  ASSERT_TRUE(client.send("CONNECT here.example:" + port_ + " HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(client.receive("\r\n\r\n"), "HTTP/1.1 200 Connection established\r\n\r\n");
  // Connection: close asks the server to end the connection after its reply, which the receive()
  // below waits for.
  ASSERT_TRUE(client.send("GET /through HTTP/1.1\r\nHost: here\r\nConnection: close\r\n\r\n"));
  std::string response = client.receive();
  EXPECT_NE(response.find("secret"), std::string::npos) << response;
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path, "/through");
}

TEST_F(FencedProxyTest, TheServerGetsTheRequestInOriginFormAndTheConnectionEndsWithTheReply) {
  proxy_.pageShows(1, "http://127.0.0.1/");
  std::string response =
      exchange("POST http://127.0.0.1:" + port_ +
               "/form?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nProxy-Connection: keep-alive\r\n"
               "Content-Length: 5\r\n\r\nhello");
  EXPECT_EQ(statusOf(response), "HTTP/1.1 200 OK");
  EXPECT_NE(response.find("Connection: close\r\n"), std::string::npos) << response;
  // The last six bytes are the body set in SetUp(), so nothing may follow it.
  EXPECT_EQ(response.substr(response.size() - 6), "secret");
  ASSERT_EQ(server_.requests().size(), 1u);
  const testsupport::RecordedRequest seen = server_.requests()[0];
  EXPECT_EQ(seen.target, "/form?a=1");
  EXPECT_EQ(seen.body, "hello");
  EXPECT_FALSE(seen.header("Proxy-Connection"));
  // The client asked for keep-alive, yet the server is told to close, so the connection carries
  // this one request.
  EXPECT_EQ(seen.header("Connection").value_or(""), "close");
}

TEST_F(FencedProxyTest, ANameGetsOneAnswerForTheSessionAndOneThatLeadsNowhereIsRefused) {
  proxy_.pageShows(1, "http://outside.example/");
  // It leads nowhere, then here: neither is let through, from a page here either.
  EXPECT_EQ(get("rebinding.example"), "HTTP/1.1 502 Bad Gateway");
  proxy_.pageShows(1, "http://127.0.0.1/");
  EXPECT_EQ(get("rebinding.example"), "HTTP/1.1 502 Bad Gateway");
  EXPECT_EQ(get("unknown.example"), "HTTP/1.1 502 Bad Gateway");
  // A page's own host that later resolves here stays a page of the outside.
  proxy_.pageShows(1, "http://short-lived.example/");
  EXPECT_EQ(get("127.0.0.1"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(get("127.0.0.1", "http://short-lived.example"), "HTTP/1.1 403 Forbidden");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FencedProxyTest, TheProgramOpensAnyPageUntilThePageShowsAnother) {
  proxy_.pageShows(1, "http://outside.example/");
  // The page still showing is an outside one, so the two requests below get through on the
  // strength of this call alone.
  proxy_.pageOpens(1, "http://here.example:" + port_ + "/");
  // The page opened, and a redirect to this machine on the way.
  EXPECT_EQ(get("here.example"), "HTTP/1.1 200 OK");
  EXPECT_EQ(get("127.0.0.1"), "HTTP/1.1 200 OK");
  proxy_.pageShows(1, "http://outside.example/elsewhere");
  EXPECT_EQ(get("here.example"), "HTTP/1.1 403 Forbidden");
  proxy_.pageOpens(1, "http://127.0.0.1:" + port_ + "/");
  // A page that goes away ends its opening as well, even though it never showed another address.
  proxy_.pageGone(1);
  EXPECT_EQ(get("127.0.0.1"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(FencedProxyTest, RequestsNotForAProxyAreRefused) {
  proxy_.pageShows(1, "http://127.0.0.1/");
  // The first head has a path where a proxy needs a full URL; the second has a header line without
  // a colon. A page here shows, so neither is refused for its requester.
  for (const std::string& head :
       std::vector<std::string>{"GET /secret HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                "GET http://127.0.0.1:" + port_ + "/ HTTP/1.1\r\nbroken\r\n\r\n"}) {
    SCOPED_TRACE(head);
    EXPECT_EQ(statusOf(exchange(head)), "HTTP/1.1 400 Bad Request");
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FencedProxyTest, ItsEndStopsConnectionsThatStall) {
  proxy_.pageShows(1, "http://127.0.0.1/");
  // A proxy of its own, held by pointer, so that the test can end it while its clients are still
  // connected.
  auto proxy = std::make_unique<FencedProxy>(pins_);
  ProxyClient halfAHead(proxy->port());
  // The head breaks off inside a header name, so the proxy is left waiting for the rest.
  ASSERT_TRUE(halfAHead.send("GET http://127.0.0.1:" + port_ + "/ HTTP/1.1\r\nHo"));
  ProxyClient tunnel(proxy->port());
  proxy->pageShows(1, "http://127.0.0.1/");
  ASSERT_TRUE(tunnel.send("CONNECT 127.0.0.1:" + port_ + " HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(tunnel.receive("\r\n\r\n"), "HTTP/1.1 200 Connection established\r\n\r\n");
  proxy.reset();  // returns, with both connections stalled
  // receive() returns once the connection is closed or reset; the empty text shows that the
  // unfinished request got no answer. A socket left open would hang the test here.
  EXPECT_EQ(halfAHead.receive(), "");
  EXPECT_EQ(tunnel.receive(), "");
}

}  // namespace
}  // namespace ui
