/*
 * Runs a local socket server that resolves host names for its peers and records which process
 * shows which page. One thread accepts connections and starts a thread for each; that thread
 * repeats recv, answer and send until the peer leaves, then marks its entry ended and writes to a
 * pipe so that the accepting thread joins it. connections_, pages_ and stopping_ are shared under
 * mutex_, which is not held during a lookup. The destructor ends the sockets first, then the
 * accepting thread, then the serving threads.
 */
#include "ui/web/WebProcessServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace ui {
namespace {

// A handle on process `pid` itself, whose signals never reach a later process of that number.
int openProcess(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool signalThrough(int process, int signal) {
  return syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0;
}

// What the pipe to the thread that accepts connections says: stop, or join ended connections.
constexpr char kStop = 's';
constexpr char kReap = 'r';

// The most addresses one answer names.
constexpr size_t kMaxAddresses = 64;
constexpr std::string_view kPage = "page ";

}  // namespace

WebProcessServer::WebProcessServer(const std::string& parent, PrivateNetworkRule::Resolver resolve)
    : resolve_(std::move(resolve)) {
  // mkdtemp writes over the X's in place, so it is given a writable, null-terminated copy.
  std::string pattern = parent + "/zub-web-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the directory with mode 0700.
  if (mkdtemp(name.data()) == nullptr) {
    error_ = "cannot make a directory in " + parent + ": " + std::strerror(errno);
    return;
  }
  directory_ = name.data();
  socketPath_ = directory_ + "/socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath_.size() >= sizeof address.sun_path) {
    error_ = "the socket's path is too long: " + socketPath_;
    return;
  }
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // The chain stops at the first failure, so errno belongs to that call, and it is read into
  // error_ before close can change it. listener_ stays -1 and no thread starts; the destructor
  // removes what was already made.
  if (listener < 0 || pipe2(wake_, O_CLOEXEC) != 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    error_ = std::string("cannot listen on ") + socketPath_ + ": " + std::strerror(errno);
    if (listener >= 0) close(listener);
    return;
  }
  listener_ = listener;
  // Started last, because the new thread reads listener_ and wake_ at once.
  acceptor_ = std::thread(&WebProcessServer::acceptConnections, this);
}

WebProcessServer::~WebProcessServer() {
  {
    // Shutting the sockets down makes blocked recv calls return, and stopping_ turns away a
    // connection accepted after this pass. The lock is released before the joins because each
    // serving thread needs it to finish. The pipe is closed after them, as they still write to it.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Connection& connection : connections_) {
      if (connection.socket >= 0) shutdown(connection.socket, SHUT_RDWR);
    }
  }
  if (wake_[1] >= 0) (void)!write(wake_[1], &kStop, 1);
  if (acceptor_.joinable()) acceptor_.join();
  for (Connection& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
    if (connection.process >= 0) close(connection.process);
  }
  if (listener_ >= 0) close(listener_);
  for (int end : wake_) {
    if (end >= 0) close(end);
  }
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
  if (!directory_.empty()) rmdir(directory_.c_str());
}

std::optional<pid_t> WebProcessServer::processOfPage(uint64_t pageId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = pages_.find(pageId);
  if (found == pages_.end()) return std::nullopt;
  return found->second;
}

std::map<pid_t, std::vector<uint64_t>> WebProcessServer::pagesByProcess() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<pid_t, std::vector<uint64_t>> processes;
  // Turns the map around: pages 7 and 9 of process 40 and page 12 of process 51 become 40 with 7,
  // 9 and 51 with 12. Each list is ascending because pages_ is ordered by page.
  for (const auto& [page, process] : pages_) processes[process].push_back(page);
  return processes;
}

bool WebProcessServer::signalProcess(pid_t pid, int signal) {
  // The lock keeps serve from closing the handle during the call. A process may hold several
  // connections, and the search ends at the first success so that the signal is sent once.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Connection& connection : connections_) {
    if (connection.peer != pid || connection.process < 0) continue;
    if (signalThrough(connection.process, signal)) return true;
  }
  return false;
}

std::string WebProcessServer::encode(const HostLookup& lookup) {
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

void WebProcessServer::acceptConnections() {
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The pipe is looked at before the listener, so waiting peers do not delay a stop. One read
    // may take several bytes: a stop among them wins, and one joinEnded call covers several
    // endings.
    if (waits[1].revents != 0) {
      char said[64];
      ssize_t count = read(wake_[0], said, sizeof said);
      if (count <= 0 || std::memchr(said, kStop, static_cast<size_t>(count)) != nullptr) return;
      std::lock_guard<std::mutex> lock(mutex_);
      joinEnded();
      continue;
    }
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // The peer's process, as this process's namespace numbers it (a sandbox numbers its own).
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) peer.pid = 0;
    // Taken while the peer is connected, so that it is the peer's and no later process's.
    int process = peer.pid > 0 ? openProcess(peer.pid) : -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      close(connection);
      if (process >= 0) close(process);
      return;
    }
    connections_.push_back(Connection{connection, peer.pid, process, {}});
    // The lock is still held, so a peer that leaves at once cannot have its entry marked ended
    // before the thread is stored in it.
    connections_.back().thread = std::thread(&WebProcessServer::serve, this, connection, peer.pid);
  }
}

void WebProcessServer::joinEnded() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->socket < 0 && it->thread.joinable()) {
      it->thread.join();  // it has left the lock for good, and returns
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<std::string> WebProcessServer::answer(const std::string& message, pid_t peer) {
  if (message.compare(0, kPage.size(), kPage) == 0) {
    std::string_view number = std::string_view(message).substr(kPage.size());
    uint64_t pageId = 0;
    auto [end, problem] = std::from_chars(number.data(), number.data() + number.size(), pageId);
    // The whole remainder must be a number that fits: "page 12" registers 12, while "page 12x" and
    // "page " are ignored. Even then no reply is sent, because the client would read it as the
    // answer to its next lookup.
    if (peer > 0 && !number.empty() && problem == std::errc() &&
        end == number.data() + number.size()) {
      std::lock_guard<std::mutex> lock(mutex_);
      pages_[pageId] = peer;
    }
    return std::nullopt;
  }
  HostLookup lookup;
  lookup.outcome = HostLookup::Outcome::NotFound;
  std::string host = message.empty() ? "" : message.substr(1);
  bool readable = !message.empty() && message.front() == '?' && !host.empty() &&
                  host.size() <= kMaxHostLength &&
                  host.find_first_of(std::string("\0\n", 2)) == std::string::npos;
  if (readable && resolve_) lookup = resolve_(host);
  return encode(lookup);
}

void WebProcessServer::serve(int connection, pid_t peer) {
  // The question mark and a name of 1024 bytes take 1025, which leaves one spare: a name of 1025
  // arrives whole and is refused for its length, and a longer one is cut and replaced below.
  std::vector<char> buffer(kMaxHostLength + 2);
  for (;;) {
    ssize_t received = recv(connection, buffer.data(), buffer.size(), MSG_TRUNC);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) break;
    std::string message(buffer.data(), std::min(static_cast<size_t>(received), buffer.size()));
    // A message longer than any that is answered is no host name.
    if (static_cast<size_t>(received) > buffer.size()) message = "?";
    std::optional<std::string> reply = answer(message, peer);
    if (reply && send(connection, reply->data(), reply->size(), MSG_NOSIGNAL) < 0) break;
  }
  // Held to the end of the function, so that the entry, the pages and the socket go together. Once
  // the socket is closed its number can be used again, so no entry may still hold it when the
  // destructor shuts sockets down.
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection& entry : connections_) {
    if (entry.socket != connection) continue;
    entry.socket = -1;
    if (entry.process >= 0) close(entry.process);
    entry.process = -1;
  }
  // The process's pages go with its connection.
  for (auto it = pages_.begin(); it != pages_.end();) {
    it = it->second == peer ? pages_.erase(it) : std::next(it);
  }
  close(connection);
  // The thread that accepts connections joins this one.
  (void)!write(wake_[1], &kReap, 1);
}

}  // namespace ui
