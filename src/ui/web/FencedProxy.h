#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/web/HostPins.h"
#include "ui/web/NetworkAddressSpace.h"
#include "ui/web/ProxyRequestHead.h"

namespace ui {

// The HTTP proxy on 127.0.0.1 through which the web engine makes every connection, so that the
// private-network fence holds where connections are made, whatever kind of request makes them
// (documents, pictures, fetches, beacons, WebSockets, workers of every kind). For each request it
// resolves the host through the session's pinned answers (HostPins, which the pages' checks
// share), judges the address space of those very addresses against the space of the requester,
// and connects to exactly those addresses, or refuses (a name that does not resolve included).
// The requester is the request's Origin when it names one; otherwise, as the proxy cannot tell
// which page asked, the most private of the pages the program shows (pageShows: the space of the
// address their documents came from, for as long as they show them) and of the addresses the
// program itself opened in them (pageOpens: the program may open any page, and its redirects).
// No page shown: public.
//
// Each connection is served on a thread of its own (at most kMostConnections at once; more are
// closed at once); each request is one connection to the server. Plain http goes on in origin
// form; CONNECT (https, wss) gets a tunnel. The object's end stops every connection and waits for
// their threads. Any thread.
//
//   ui::FencedProxy proxy(pins);
//   if (proxy.ok()) useProxy(proxy.url());
//   proxy.pageShows(pageId, committedUrl);
class FencedProxy {
 public:
  static constexpr size_t kMostConnections = 256;
  static constexpr size_t kMostHeadBytes = 64 * 1024;
  // How long a server is given to take a connection, in seconds.
  static constexpr int kConnectSeconds = 30;
  // The header of the proxy's own answer when it makes no connection, and its values: the host
  // has no address, no connection could be made, the requester may not reach the host.
  static constexpr const char* kFailureHeader = "Zub-Proxy-Failure";
  static constexpr const char* kNoAddress = "no-address";
  static constexpr const char* kNoConnection = "no-connection";
  static constexpr const char* kNotAllowed = "not-allowed";

  explicit FencedProxy(std::shared_ptr<HostPins> pins);
  ~FencedProxy();
  FencedProxy(const FencedProxy&) = delete;
  FencedProxy& operator=(const FencedProxy&) = delete;

  bool ok() const { return listener_ >= 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string url() const;

  // Page `page` shows the document from `url`: the page is judged by where it came from until it
  // shows another, and what the program opened in it is forgotten.
  void pageShows(uint64_t page, const std::string& url);
  // The program opens `url` in page `page`.
  void pageOpens(uint64_t page, const std::string& url);
  void pageGone(uint64_t page);

  // The space requests that name no origin are judged as from.
  AddressSpace requesterWithoutOrigin();

 private:
  struct Connection {
    int client = -1;
    int server = -1;
    bool done = false;
    std::thread thread;
  };
  struct Page {
    std::string shown;
    std::vector<std::string> opened;
  };

  void acceptConnections();
  void serve(Connection& connection);
  struct Refusal {
    const char* status = "403 Forbidden";
    const char* failure = kNotAllowed;
    std::string why;
  };
  // Writes `refusal` to the client.
  static void refuse(int client, const Refusal& refusal);
  // The addresses the request's host resolves to, all of which its requester may reach; nothing
  // (and why) when it has none or may not reach them.
  std::optional<std::vector<std::string>> addressesFor(const ProxyRequestHead& head,
                                                       Refusal& refusal);
  // A connection to one of `addresses` at `port`, or -1. Gives up when the proxy stops.
  int connectTo(const std::vector<std::string>& addresses, int port);
  // Copies both ways until either side ends or the proxy stops; `rewriteHead`: the server's
  // response head is told that the connection ends with the response.
  void relay(int client, int server, bool rewriteHead);
  AddressSpace spaceOfPage(const std::string& url);
  // Joins the threads of connections that have ended. With mutex_ held.
  void joinEnded();

  std::shared_ptr<HostPins> pins_;
  std::string error_;
  int listener_ = -1;
  int port_ = 0;
  // Readable once the object goes (every wait ends); and told when a connection has ended.
  int wake_[2] = {-1, -1};
  int reap_[2] = {-1, -1};
  std::thread acceptor_;

  std::mutex mutex_;
  bool stopping_ = false;
  std::list<Connection> connections_;
  std::map<uint64_t, Page> pages_;
};

}  // namespace ui
