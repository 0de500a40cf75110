#include "platform/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/Digest.h"
#include "platform/Hex.h"
#include "platform/RunLoop.h"
#include "platform/WeakCall.h"

namespace platform {
namespace {

constexpr char kAccepted = '1';
constexpr char kNotAccepted = '0';

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds left until `deadline` (0 when it has passed).
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

Error failure(long code, std::string description) {
  return Error(InstanceChannel::kDomain, code, std::move(description));
}

Error systemFailure(const char* what) {
  return failure(InstanceChannel::kSocketFailed, std::string(what) + ": " + std::strerror(errno));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The directory exists (made 0700 if it was missing), is a real directory of this user, and
// nobody else may enter or write it.
bool isPrivateDirectory(const std::filesystem::path& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

// Waits until `fd` is ready for `events` or the deadline; false on timeout or error.
bool waitFor(int fd, short events, int milliseconds) {
  pollfd entry{fd, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Connects to the socket at `address`: the connected descriptor, or -1 with errno set.
int connectTo(const sockaddr_un& address) {
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return -1;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return -1;
  }
  return fd.release();
}

bool peerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::geteuid();
}

}  // namespace

std::optional<std::filesystem::path> InstanceChannel::defaultPath(
    const std::string& name, const std::filesystem::path& root) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // One socket per data root; the root's digest keeps the name short.
  std::string file = "instance";
  if (!root.empty()) file += "-" + Hex::encode(Digest::sha256(root.native())).substr(0, 16);
  file += ".socket";
  if (runtime != nullptr && *runtime == '/') return std::filesystem::path(runtime) / name / file;
  // A private directory of its own: the data root itself may be open to others.
  if (!root.empty()) return root / "run" / "instance.socket";
  return std::nullopt;
}

Result<std::shared_ptr<InstanceChannel>> InstanceChannel::listen(const std::filesystem::path& path,
                                                                 Validator validator,
                                                                 Receiver receiver) {
  std::optional<sockaddr_un> address = socketAddress(path);
  if (!address) return failure(kUnsafePath, "the socket path is too long: " + path.string());
  if (!isPrivateDirectory(path.parent_path())) {
    return failure(kUnsafePath,
                   "the directory is not private to this user: " + path.parent_path().string());
  }
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return systemFailure("socket");
  // The directory keeps others out until the socket is made owner-only below.
  int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  int bindError = errno;
  if (bound != 0 && bindError == EADDRINUSE) {
    // Someone listens there, or an instance that has gone left its socket behind.
    int other = connectTo(*address);
    if (other >= 0) {
      ::close(other);
      return failure(kAlreadyRunning, "another instance is running");
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
    bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    bindError = errno;
  }
  if (bound != 0) {
    errno = bindError;
    return systemFailure("bind");
  }
  struct stat made {};
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &made) != 0 ||
      ::listen(fd.get(), 8) != 0) {
    Error error = systemFailure("listen");
    ::unlink(path.c_str());
    return error;
  }
  Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) {
    Error error = systemFailure("eventfd");
    ::unlink(path.c_str());
    return error;
  }
  auto channel = std::make_shared<InstanceChannel>(Private{}, path, fd.release(), wake.release(),
                                                   std::move(validator), std::move(receiver));
  channel->device_ = made.st_dev;
  channel->inode_ = made.st_ino;
  channel->self_ = channel;
  channel->thread_ = std::thread([raw = channel.get()] { raw->serve(); });
  return channel;
}

std::optional<Error> InstanceChannel::send(const std::filesystem::path& path,
                                           std::string_view message, double timeoutSeconds) {
  if (message.empty() || message.size() > kMaxMessageBytes) {
    return failure(kTooLong, "the message is empty or longer than " +
                                 std::to_string(kMaxMessageBytes) + " bytes");
  }
  const Clock::time_point deadline = after(timeoutSeconds);
  std::optional<sockaddr_un> address = socketAddress(path);
  if (!address) return failure(kNoInstance, "no instance is running");
  Descriptor fd(connectTo(*address));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) {
      return failure(kNoInstance, "no instance is running");
    }
    return systemFailure("connect");
  }
  // Only an instance of this user is told anything.
  if (!peerIsThisUser(fd.get())) return failure(kRefused, "the socket belongs to another user");
  size_t written = 0;
  while (written < message.size()) {
    ssize_t count =
        ::send(fd.get(), message.data() + written, message.size() - written, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return systemFailure("send");
    written += static_cast<size_t>(count);
  }
  ::shutdown(fd.get(), SHUT_WR);
  char reply = 0;
  if (!waitFor(fd.get(), POLLIN, millisecondsUntil(deadline)) ||
      ::recv(fd.get(), &reply, 1, 0) != 1) {
    return failure(kRefused, "the running instance did not answer");
  }
  if (reply != kAccepted) return failure(kRefused, "the running instance did not accept it");
  return std::nullopt;
}

InstanceChannel::InstanceChannel(Private, std::filesystem::path path, int socket, int wake,
                                 Validator validator, Receiver receiver)
    : path_(std::move(path)),
      socket_(socket),
      wake_(wake),
      validator_(std::move(validator)),
      receiver_(std::move(receiver)) {}

InstanceChannel::~InstanceChannel() {
  uint64_t one = 1;
  if (::write(wake_, &one, sizeof(one)) < 0) {
    // An eventfd write fails only when its counter is full, which already wakes the thread.
  }
  if (thread_.joinable()) thread_.join();
  // The socket is ours only while it is still the one this channel bound.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == device_ &&
      info.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
  ::close(socket_);
  ::close(wake_);
}

struct InstanceChannel::Peer {
  explicit Peer(int socket) : fd(socket), deadline(after(kPeerDeadline)) {}
  Descriptor fd;
  Clock::time_point deadline;
  std::string message;
  bool complete = false;  // the peer has sent all it will send
};

void InstanceChannel::serve() {
  std::vector<std::unique_ptr<Peer>> peers;
  for (;;) {
    std::vector<pollfd> entries = {{wake_, POLLIN, 0}};
    // A full house leaves further peers waiting to be accepted.
    entries.push_back({peers.size() < kMaxPeers ? socket_ : -1, POLLIN, 0});
    int timeout = -1;
    for (const auto& peer : peers) {
      entries.push_back({peer->fd.get(), POLLIN, 0});
      int left = millisecondsUntil(peer->deadline);
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    int ready = ::poll(entries.data(), entries.size(), timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (entries[0].revents & POLLIN) != 0) return;
    // Peers first: their entries follow the two fixed ones, in the same order.
    for (size_t i = peers.size(); i-- > 0;) {
      bool done = false;
      if ((entries[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) done = read(*peers[i]);
      if (!done && Clock::now() >= peers[i]->deadline) {
        answer(*peers[i]);  // too slow: refused
        done = true;
      }
      if (done) peers.erase(peers.begin() + static_cast<ptrdiff_t>(i));
    }
    if ((entries[1].revents & POLLIN) == 0) continue;
    while (peers.size() < kMaxPeers) {
      int accepted = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (accepted < 0) break;
      auto peer = std::make_unique<Peer>(accepted);
      if (!peerIsThisUser(accepted)) continue;  // closed without a word
      peers.push_back(std::move(peer));
    }
  }
}

bool InstanceChannel::read(Peer& peer) {
  char buffer[1024];
  for (;;) {
    ssize_t count = ::recv(peer.fd.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (count <= 0) {
      peer.complete = count == 0;
      answer(peer);
      return true;
    }
    peer.message.append(buffer, static_cast<size_t>(count));
    if (peer.message.size() > kMaxMessageBytes) {
      // Read no further than the limit.
      answer(peer);
      return true;
    }
  }
}

void InstanceChannel::answer(Peer& peer) {
  const std::string& message = peer.message;
  bool accepted = peer.complete && !message.empty() && message.size() <= kMaxMessageBytes &&
                  (!validator_ || validator_(message));
  if (accepted && receiver_) {
    // Posted before the answer, so a sender that has its answer knows the main loop has it.
    RunLoop::main().post(
        weakCall(self_, [message](InstanceChannel& channel) { channel.receiver_(message); }));
  }
  char reply = accepted ? kAccepted : kNotAccepted;
  ::send(peer.fd.get(), &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace platform
