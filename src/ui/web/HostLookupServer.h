#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/web/PrivateNetworkRule.h"

namespace ui {

// Resolves host names for processes that cannot: the web engine's web processes run in a
// sandbox without a network, yet they judge every request of a page by the address its host
// resolves to (PrivateNetworkRule). The server listens on a Unix socket (SOCK_SEQPACKET) in a
// directory of its own that only its user may enter; each message it receives is a host name,
// and it answers with one message: "+" and the addresses, one a line, or "-" when the name does
// not resolve (HostLookupClient). Each connection is served on a thread of its own, so that a
// slow lookup holds up no other process. The socket and its directory go with the object. Any
// thread.
//
//   ui::HostLookupServer server(runtimeDirectory, &ui::NetworkAddressSpace::resolve);
//   if (server.ok()) pass(server.socketPath());
class HostLookupServer {
 public:
  // The longest host name answered; a longer message gets "-".
  static constexpr size_t kMaxHostLength = 1024;

  // Listens in a new directory under `parent`; ok() tells whether it does.
  HostLookupServer(const std::string& parent, PrivateNetworkRule::Resolver resolve);
  ~HostLookupServer();
  HostLookupServer(const HostLookupServer&) = delete;
  HostLookupServer& operator=(const HostLookupServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  // The directory that holds the socket (to be made reachable from a sandbox), and the socket.
  const std::string& directory() const { return directory_; }
  const std::string& socketPath() const { return socketPath_; }
  // Why it does not listen.
  const std::string& error() const { return error_; }

  // The answer message for `lookup`.
  static std::string encode(const HostLookup& lookup);

 private:
  void acceptConnections();
  void serve(int connection);

  PrivateNetworkRule::Resolver resolve_;
  std::string directory_;
  std::string socketPath_;
  std::string error_;
  int listener_ = -1;
  // Written to when the object goes, to wake the thread that accepts connections.
  int wake_[2] = {-1, -1};
  std::thread acceptor_;

  // A connection being served; its socket is -1 once it has ended (its thread then returns).
  struct Connection {
    int socket = -1;
    std::thread thread;
  };
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<Connection> connections_;
};

}  // namespace ui
