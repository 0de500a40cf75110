/*
 * Accepts proxy connections on a loopback port with one thread and serves each on a thread of its
 * own: serve reads the request head, addressesFor resolves and judges the host, connectTo dials
 * only the addresses that were judged, and relay copies bytes until one side ends. The state the
 * threads share (connections_, pages_ and stopping_) is guarded by mutex_. Two pipes tie the
 * threads together: a byte in wake_ ends every wait for good, and a byte in reap_ tells the
 * acceptor that a connection thread has finished and can be joined.
 */
#include "ui/web/FencedProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "ui/web/PrivateNetworkRule.h"

namespace ui {
namespace {

// Size of the heap buffer relay allocates once per connection; one recv moves at most this much,
// in either direction.
constexpr size_t kChunk = 64 * 1024;

// send may take only part of the data, so the loop moves on by what was taken: 65536 bytes with
// 10000 sent leave 55536. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
// SIGPIPE, which would end the process. An empty buffer succeeds without a call.
bool sendAll(int socket, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool sendAll(int socket, const std::string& data) {
  return sendAll(socket, data.data(), data.size());
}

// Waits until `socket` has something for `events` (or an error); false when the proxy's wake pipe
// spoke first or `milliseconds` passed (-1: no limit).
bool waitFor(int socket, short events, int wake, int milliseconds) {
  pollfd fds[2] = {{socket, events, 0}, {wake, POLLIN, 0}};
  while (true) {
    int ready = poll(fds, 2, milliseconds);
    if (ready < 0 && errno == EINTR) continue;
    // The wake pipe wins even when the socket is ready too, so a stopping proxy starts no further
    // work. An error or hang-up on the socket counts as ready; the caller's next call on it finds
    // out which.
    if (ready <= 0 || fds[1].revents != 0) return false;
    return true;
  }
}

// Reads from `socket` until `buffer` holds a head (up to its empty line); false when the peer
// ends first, sends more than kMostHeadBytes without one, or the proxy stops.
bool readHead(int socket, int wake, std::string& buffer) {
  char chunk[4096];
  // The whole buffer is searched each time, so an empty line split over two reads is still found.
  // Bytes that arrived behind the head stay in the buffer, and serve passes them on.
  while (buffer.find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so a buffer of exactly 65536 bytes still gets one more chunk and
    // may grow to 69632.
    if (buffer.size() > FencedProxy::kMostHeadBytes) return false;
    if (!waitFor(socket, POLLIN, wake, -1)) return false;
    ssize_t got = recv(socket, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// Setting the descriptor to -1 keeps the destructor from shutting down a number the system has
// since given to something else. Serve calls this with mutex_ held for that reason.
void closeSocket(int& socket) {
  if (socket >= 0) close(socket);
  socket = -1;
}

}  // namespace

// On failure listener_ stays -1, so ok() is false and no thread starts. The zeroed port asks the
// kernel for a free one, which getsockname then writes back into `address`.
FencedProxy::FencedProxy(std::shared_ptr<HostPins> pins) : pins_(std::move(pins)) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || pipe2(wake_, O_CLOEXEC) != 0 || pipe2(reap_, O_CLOEXEC) != 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The message is built before close, which may overwrite errno.
    error_ = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    if (listener >= 0) close(listener);
    return;
  }
  port_ = ntohs(address.sin_port);
  // Set before the thread starts, because acceptConnections reads it at once without the lock.
  listener_ = listener;
  acceptor_ = std::thread([this] { acceptConnections(); });
}

// The order matters: flag and shutdowns, wake byte, acceptor, connection threads, descriptors. The
// acceptor is joined first because it alone adds and erases connections; after that the list can
// be walked without mutex_, which the connection threads still need in order to finish.
FencedProxy::~FencedProxy() {
  if (listener_ >= 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      // Wakes every connection blocked on a socket, reading or writing.
      for (Connection& connection : connections_) {
        // Shut down, not closed: the thread still uses the descriptor, and closes it itself when
        // its blocked call returns.
        if (connection.client >= 0) shutdown(connection.client, SHUT_RDWR);
        if (connection.server >= 0) shutdown(connection.server, SHUT_RDWR);
      }
    }
    // Never read: the pipe stays readable for every wait.
    char stop = 's';
    while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    acceptor_.join();
    for (Connection& connection : connections_) {
      if (connection.thread.joinable()) connection.thread.join();
    }
    close(listener_);
  }
  // Closed last, since the threads poll these pipes until they are joined. After a failed
  // constructor this is the only step that runs.
  for (int end : {wake_[0], wake_[1], reap_[0], reap_[1]}) {
    if (end >= 0) close(end);
  }
}

std::string FencedProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FencedProxy::pageShows(uint64_t page, const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[page] = Page{url, {}};
}

void FencedProxy::pageOpens(uint64_t page, const std::string& url) {
  constexpr size_t kMostOpened = 8;
  std::lock_guard<std::mutex> lock(mutex_);
  // Makes an entry for a page that has shown nothing yet; its empty `shown` is skipped by
  // requesterWithoutOrigin. Only the latest eight addresses are kept, so a ninth drops the oldest.
  std::vector<std::string>& opened = pages_[page].opened;
  opened.push_back(url);
  if (opened.size() > kMostOpened) opened.erase(opened.begin());
}

void FencedProxy::pageGone(uint64_t page) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_.erase(page);
}

AddressSpace FencedProxy::spaceOfPage(const std::string& url) {
  // Asks the same pins as addressesFor, so pages and request targets are judged from one set of
  // answers.
  PrivateNetworkRule rule([this](const std::string& host) { return pins_->lookup(host); });
  return rule.pageSpace(url);
}

AddressSpace FencedProxy::requesterWithoutOrigin() {
  std::vector<std::string> urls;
  {
    // The addresses are copied out first, so that judging them, which may look up hosts, does not
    // hold mutex_.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, page] : pages_) {
      if (!page.shown.empty()) urls.push_back(page.shown);
      urls.insert(urls.end(), page.opened.begin(), page.opened.end());
    }
  }
  AddressSpace space = AddressSpace::Public;
  // Smaller values of AddressSpace are the more private ones, so the minimum is the strictest view
  // of who might be asking.
  for (const std::string& url : urls) space = std::min(space, spaceOfPage(url));
  return space;
}

void FencedProxy::joinEnded() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      // Does not deadlock although mutex_ is held: the thread sets `done` under the same lock, so
      // by the time it is seen here that thread has released it for the last time.
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void FencedProxy::acceptConnections() {
  pollfd fds[3] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {reap_[0], POLLIN, 0}};
  while (true) {
    for (pollfd& fd : fds) fd.revents = 0;
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[2].revents != 0) {
      char said[64];
      // Takes up to 64 bytes at once, while joinEnded joins every finished thread. With 70 bytes
      // waiting, the 6 left over merely cause another pass.
      while (read(reap_[0], said, sizeof said) < 0 && errno == EINTR) {
      }
      std::lock_guard<std::mutex> lock(mutex_);
      joinEnded();
      continue;
    }
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Run before the count, so that finished connections do not take up places.
    joinEnded();
    if (stopping_ || connections_.size() >= kMostConnections) {
      close(client);
      continue;
    }
    // serve keeps this reference for as long as it runs; a std::list does not move its elements
    // when others are added or erased.
    Connection& connection = connections_.emplace_back();
    connection.client = client;
    connection.thread = std::thread([this, &connection] { serve(connection); });
  }
}

void FencedProxy::refuse(int client, const Refusal& refusal) {
  std::string body = "Zub refused this connection: " + refusal.why + "\n";
  // The result is ignored, as serve closes the connection next either way.
  sendAll(client, std::string("HTTP/1.1 ") + refusal.status + "\r\n" + kFailureHeader + ": " +
                      refusal.failure +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

std::optional<std::vector<std::string>> FencedProxy::addressesFor(const ProxyRequestHead& head,
                                                                  Refusal& refusal) {
  std::vector<std::string> addresses;
  std::optional<AddressSpace> target = NetworkAddressSpace::ofLiteral(head.host);
  if (target) {
    addresses.push_back(head.host);
  } else {
    HostLookup lookup = pins_->lookup(head.host);
    if (lookup.outcome != HostLookup::Outcome::Found) {
      refusal = {"502 Bad Gateway", kNoAddress, head.host + " has no address"};
      return std::nullopt;
    }
    for (const std::string& address : lookup.addresses) {
      // An address that cannot be judged is dropped, so connectTo never receives it.
      if (NetworkAddressSpace::ofLiteral(address)) addresses.push_back(address);
    }
    // One private address among public ones makes the whole name count as private, since connectTo
    // may pick any of them. A reserved name can only make the result more private.
    target = NetworkAddressSpace::mostPrivate(addresses);
    std::optional<AddressSpace> reserved = NetworkAddressSpace::ofReservedName(head.host);
    if (target && reserved) target = std::min(*target, *reserved);
  }
  if (!target) {
    refusal = {"502 Bad Gateway", kNoAddress, head.host + " has no address"};
    return std::nullopt;
  }
  AddressSpace requester =
      head.origin.empty() ? requesterWithoutOrigin() : spaceOfPage(head.origin);
  if (!NetworkAddressSpace::mayReach(requester, *target)) {
    refusal = {"403 Forbidden", kNotAllowed,
               std::string("a page of a ") + NetworkAddressSpace::name(requester) +
                   " address may not reach a " + NetworkAddressSpace::name(*target) + " address"};
    return std::nullopt;
  }
  return addresses;
}

int FencedProxy::connectTo(const std::vector<std::string>& addresses, int port) {
  for (const std::string& address : addresses) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    auto* four = reinterpret_cast<sockaddr_in*>(&storage);
    auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
    // inet_pton takes no zone, so "fe80::1%eth0" is parsed as "fe80::1".
    std::string literal = address.substr(0, address.find('%'));
    if (inet_pton(AF_INET, literal.c_str(), &four->sin_addr) == 1) {
      four->sin_family = AF_INET;
      four->sin_port = htons(static_cast<uint16_t>(port));
      size = sizeof *four;
    } else if (inet_pton(AF_INET6, literal.c_str(), &six->sin6_addr) == 1) {
      six->sin6_family = AF_INET6;
      six->sin6_port = htons(static_cast<uint16_t>(port));
      size = sizeof *six;
    } else {
      continue;
    }
    // Non-blocking, so that connect returns at once and the wait can be ended by the wake pipe or
    // the time limit, which applies to each address separately.
    int server = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server < 0) continue;
    int result = connect(server, reinterpret_cast<sockaddr*>(&storage), size);
    if (result != 0 && errno == EINPROGRESS) {
      if (waitFor(server, POLLOUT, wake_[0], kConnectSeconds * 1000)) {
        int failure = 0;
        socklen_t length = sizeof failure;
        // POLLOUT also comes when the connection failed; SO_ERROR tells the two apart.
        if (getsockopt(server, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0) {
          result = 0;
        }
      }
    }
    if (result == 0) {
      int flags = fcntl(server, F_GETFL);
      // Back to blocking, because sendAll would take a full send buffer (EAGAIN) for a failure.
      fcntl(server, F_SETFL, flags & ~O_NONBLOCK);
      return server;
    }
    close(server);
  }
  return -1;
}

void FencedProxy::serve(Connection& connection) {
  int client = connection.client;
  std::string buffer;
  if (readHead(client, wake_[0], buffer)) {
    // Steps past the empty line: found at 120, the head is bytes 0 to 123 and the rest starts at
    // 124.
    size_t end = buffer.find("\r\n\r\n") + 4;
    std::optional<ProxyRequestHead> head = ProxyRequestHead::parse(buffer.substr(0, end));
    Refusal refusal;
    std::optional<std::vector<std::string>> addresses;
    if (!head) {
      refuse(client, {"400 Bad Request", kNoConnection, "the request is not one for a proxy"});
    } else if (!(addresses = addressesFor(*head, refusal))) {
      refuse(client, refusal);
    } else {
      int server = connectTo(*addresses, head->port);
      bool stopping = false;
      {
        // Storing the socket and reading stopping_ under one lock leaves no gap: either the
        // destructor sees the socket and shuts it down, or this thread sees the flag and does so.
        std::lock_guard<std::mutex> lock(mutex_);
        connection.server = server;
        stopping = stopping_;
        if (stopping && server >= 0) shutdown(server, SHUT_RDWR);
      }
      if (server < 0) {
        refuse(client, {"502 Bad Gateway", kNoConnection, "no connection to " + head->host});
      } else if (!stopping) {
        std::string rest = buffer.substr(end);
        // A tunnel's client must hear the 200 before any server bytes. A plain request sends its
        // rewritten head first, then whatever part of the body was already read.
        bool sent = head->tunnel ? sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
                                       sendAll(server, rest)
                                 : sendAll(server, head->forwardedHead) && sendAll(server, rest);
        if (sent) relay(client, server, !head->tunnel);
      }
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  closeSocket(connection.client);
  closeSocket(connection.server);
  connection.done = true;
  // When stopping, the destructor joins this thread itself, so the acceptor need not be told.
  if (!stopping_) {
    char reap = 'r';
    while (write(reap_[1], &reap, 1) < 0 && errno == EINTR) {
    }
  }
}

void FencedProxy::relay(int client, int server, bool rewriteHead) {
  std::string head;
  std::vector<char> chunk(kChunk);
  pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (true) {
    for (pollfd& fd : fds) fd.revents = 0;
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents != 0) return;
    for (int side = 0; side < 2; ++side) {
      if (fds[side].revents == 0) continue;
      int from = fds[side].fd;
      int to = side == 0 ? server : client;
      ssize_t got = recv(from, chunk.data(), chunk.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      // The end of either side ends both directions. A response head still held back is passed on
      // as it came.
      if (got <= 0) {
        if (rewriteHead && !head.empty()) sendAll(client, head);
        return;
      }
      if (side == 1 && rewriteHead) {
        head.append(chunk.data(), static_cast<size_t>(got));
        size_t end = head.find("\r\n\r\n");
        // Holds the response back until its head is complete. Past the limit without an empty
        // line, it goes on unchanged.
        if (end == std::string::npos && head.size() <= kMostHeadBytes) continue;
        rewriteHead = false;
        std::string whole = std::move(head);
        head.clear();
        if (end != std::string::npos) {
          // Only the head is rewritten; body bytes from the same read follow untouched, and later
          // chunks are copied straight through.
          whole = ProxyRequestHead::closingResponseHead(whole.substr(0, end + 4)) +
                  whole.substr(end + 4);
        }
        if (!sendAll(client, whole)) return;
        continue;
      }
      if (!sendAll(to, chunk.data(), static_cast<size_t>(got))) return;
    }
  }
}

}  // namespace ui
