#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/web/PrivateNetworkRule.h"

namespace ui {

// What the web engine's web processes ask of the program, and what it learns of them. They run
// in a sandbox without a network, yet they judge every request of a page by the address its host
// resolves to (PrivateNetworkRule): the server resolves host names for them. And each tells it
// which pages it shows, so that the program knows the process (its id, from the socket's peer
// credentials) behind each page and can watch what it costs.
//
// The server listens on a Unix socket (SOCK_SEQPACKET) in a directory of its own that only its
// user may enter. A message "?" and a host name gets one message back: "+" and the addresses,
// one a line, or "-" when the name does not resolve. A message "page " and a page's number
// registers the page for that connection's process, and gets no answer (WebProcessClient). Each
// connection is served on a thread of its own, so that a slow lookup holds up no other process.
// The socket and its directory go with the object. Any thread.
//
//   ui::WebProcessServer server(runtimeDirectory, &ui::NetworkAddressSpace::resolve);
//   if (server.ok()) pass(server.socketPath());
//   std::optional<pid_t> shower = server.processOfPage(pageId);
class WebProcessServer {
 public:
  // The longest host name answered; a longer one gets "-".
  static constexpr size_t kMaxHostLength = 1024;

  // Listens in a new directory under `parent`; ok() tells whether it does.
  WebProcessServer(const std::string& parent, PrivateNetworkRule::Resolver resolve);
  ~WebProcessServer();
  WebProcessServer(const WebProcessServer&) = delete;
  WebProcessServer& operator=(const WebProcessServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  // The directory that holds the socket (to be made reachable from a sandbox), and the socket.
  const std::string& directory() const { return directory_; }
  const std::string& socketPath() const { return socketPath_; }
  // Why it does not listen.
  const std::string& error() const { return error_; }

  // The process that registered page `pageId` and is still connected.
  std::optional<pid_t> processOfPage(uint64_t pageId);
  // The pages of each connected process.
  std::map<pid_t, std::vector<uint64_t>> pagesByProcess();
  // Sends `signal` to connected process `pid` (by a handle on the process itself, never to a
  // process that took its number after it ended); false when it is not connected or has gone.
  bool signalProcess(pid_t pid, int signal);

  // The answer message for `lookup`.
  static std::string encode(const HostLookup& lookup);

 private:
  void acceptConnections();
  // Joins the threads of the connections that have ended. With mutex_ held.
  void joinEnded();
  void serve(int connection, pid_t peer);
  // The answer to `message`, if it gets one.
  std::optional<std::string> answer(const std::string& message, pid_t peer);

  PrivateNetworkRule::Resolver resolve_;
  std::string directory_;
  std::string socketPath_;
  std::string error_;
  int listener_ = -1;
  // Wakes the thread that accepts connections: when the object goes, and when a connection has
  // ended (its thread is joined then, never left to the process's end).
  int wake_[2] = {-1, -1};
  std::thread acceptor_;

  // A connection being served; its socket is -1 once it has ended (its thread then returns).
  struct Connection {
    int socket = -1;
    pid_t peer = 0;
    // The peer process's pidfd, -1 when none could be had.
    int process = -1;
    std::thread thread;
  };
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<Connection> connections_;
  // The pages of each connected process.
  std::map<uint64_t, pid_t> pages_;
};

}  // namespace ui
