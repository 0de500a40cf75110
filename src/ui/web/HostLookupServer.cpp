/*
 * Listens on a Unix socket and answers each host name sent to it with the resolver's encoded
 * result. The constructor prepares the socket and starts the accepting thread, which starts a
 * serving thread per connection. These threads and the destructor share the connection list under
 * the mutex. On the way out the destructor shuts the connections down, then joins the accepting
 * thread, then the serving ones.
 */
#include "ui/web/HostLookupServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace ui {
namespace {

// The most addresses one answer names.
constexpr size_t kMaxAddresses = 64;

}  // namespace

HostLookupServer::HostLookupServer(const std::string& parent, PrivateNetworkRule::Resolver resolve)
    : resolve_(std::move(resolve)) {
  std::string pattern = parent + "/zub-web-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the directory with mode 0700.
  if (mkdtemp(name.data()) == nullptr) {
    error_ = "cannot make a directory in " + parent + ": " + std::strerror(errno);
    return;
  }
  directory_ = name.data();
  socketPath_ = directory_ + "/lookup";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its null must both fit: with the 108 bytes Linux gives sun_path, 107 characters
  // pass and 108 are refused.
  if (socketPath_.size() >= sizeof address.sun_path) {
    error_ = "the socket's path is too long: " + socketPath_;
    return;
  }
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener < 0 || pipe2(wake_, O_CLOEXEC) != 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    error_ = std::string("cannot listen on ") + socketPath_ + ": " + std::strerror(errno);
    if (listener >= 0) close(listener);
    return;
  }
  // Set after listen() has succeeded, since ok() reads it, and before the thread starts, since the
  // thread polls it.
  listener_ = listener;
  acceptor_ = std::thread(&HostLookupServer::acceptConnections, this);
}

HostLookupServer::~HostLookupServer() {
  {
    // shutdown() makes a blocked recv() return, which ends serve(). Ended entries hold -1 and are
    // skipped, as their descriptor numbers may be in use elsewhere.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Connection& connection : connections_) {
      if (connection.socket >= 0) shutdown(connection.socket, SHUT_RDWR);
    }
  }
  if (wake_[1] >= 0) {
    char stop = 0;
    (void)!write(wake_[1], &stop, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // Joined without the mutex, because serve() takes it before it returns; holding it here would
  // deadlock.
  for (Connection& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  if (listener_ >= 0) close(listener_);
  for (int end : wake_) {
    if (end >= 0) close(end);
  }
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
  if (!directory_.empty()) rmdir(directory_.c_str());
}

std::string HostLookupServer::encode(const HostLookup& lookup) {
  switch (lookup.outcome) {
    case HostLookup::Outcome::Found: {
      std::string message = "+";
      size_t count = 0;
      for (const std::string& address : lookup.addresses) {
        if (++count > kMaxAddresses) break;
        message += address;
        message += '\n';
      }
      return message;
    }
    case HostLookup::Outcome::NotFound:
      return "-";
    case HostLookup::Outcome::Unanswered:
      break;
  }
  return "?";
}

void HostLookupServer::acceptConnections() {
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection accepted after the destructor's shutdown pass would never be shut down, and
    // joining its thread could wait forever.
    if (stopping_) {
      close(connection);
      return;
    }
    // The threads of connections that have ended are joined as new ones come.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->socket < 0 && it->thread.joinable()) {
        it->thread.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    // The entry is added and its thread stored under the lock, so even a connection that ends at
    // once finds its entry complete.
    connections_.push_back(Connection{connection, {}});
    connections_.back().thread = std::thread(&HostLookupServer::serve, this, connection);
  }
}

void HostLookupServer::serve(int connection) {
  std::vector<char> buffer(kMaxHostLength + 1);
  for (;;) {
    // MSG_TRUNC returns the message's full length: 1500 bytes give 1500, though the buffer holds
    // 1025, so the length test below sees the excess.
    ssize_t received = recv(connection, buffer.data(), buffer.size(), MSG_TRUNC);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) break;
    std::string host(buffer.data(), std::min(static_cast<size_t>(received), buffer.size()));
    HostLookup lookup;
    lookup.outcome = HostLookup::Outcome::NotFound;
    bool readable = static_cast<size_t>(received) <= kMaxHostLength &&
                    host.find_first_of(std::string("\0\n", 2)) == std::string::npos;
    if (readable && resolve_) lookup = resolve_(host);
    std::string answer = encode(lookup);
    if (send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
  }
  // Marking and closing under one lock keeps the destructor from shutting down a descriptor number
  // that has been reused.
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection& entry : connections_) {
    if (entry.socket == connection) entry.socket = -1;
  }
  close(connection);
}

}  // namespace ui
