#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Error.h"

namespace platform {

// One running instance of a program per user and data root: the instance that holds the data
// root's lock (DataRootLock) listens on a Unix-domain socket in a directory only its user may
// enter; a later one hands it a short message (such as a URL given on the command line) and
// leaves. Only a peer of the same user is heard, a message is at most kMaxMessageBytes, and the
// receiver's validator decides what is accepted; accepted messages reach the receiver on the main
// loop, which never waits for the socket. Peers are served side by side, each within
// kPeerDeadline seconds in all, so a slow or silent peer holds up nobody else and every sender
// that waits longer than that hears the real outcome.
//
//   auto path = InstanceChannel::defaultPath("zub", dataRoot);
//   if (path && !InstanceChannel::send(*path, url)) return 0;  // handed over
//   auto channel = InstanceChannel::listen(*path, isOurURL, [](const std::string& url) { ... });
//
// listen and send from any thread; the receiver runs on the main loop and never after the
// channel has been destroyed.
class InstanceChannel : public std::enable_shared_from_this<InstanceChannel> {
  struct Private {};

 public:
  static constexpr const char* kDomain = "InstanceChannel";
  enum Code : long {
    kNoInstance = 1,      // nobody listens at the path
    kAlreadyRunning = 2,  // another instance listens there
    kRefused = 3,         // the instance heard the message and did not accept it
    kTooLong = 4,         // the message is longer than kMaxMessageBytes (or empty)
    kUnsafePath = 5,      // the directory is not private to this user, or the path is too long
    kSocketFailed = 6,    // the system refused a socket call
  };
  static constexpr size_t kMaxMessageBytes = 4096;
  // How long a connected peer may take, in all, to send its message.
  static constexpr double kPeerDeadline = 2;
  // How long send() waits, in all, by default: longer than kPeerDeadline.
  static constexpr double kSendTimeout = 5;
  // Peers served at once; more wait to be accepted.
  static constexpr size_t kMaxPeers = 16;

  using Validator = std::function<bool(std::string_view message)>;
  using Receiver = std::function<void(const std::string& message)>;

  // The socket of `name` for the data root `root`: in $XDG_RUNTIME_DIR/<name>/ (one per root),
  // else in the private directory "run" of `root`; nothing without either. Instances with
  // different roots do not hear each other.
  static std::optional<std::filesystem::path> defaultPath(const std::string& name,
                                                          const std::filesystem::path& root);

  // Listens at `path`: its directory is made (mode 0700) if missing and must belong to this user
  // and be closed to others (kUnsafePath); the socket is mode 0600. A socket left by an instance
  // that has gone is replaced; kAlreadyRunning when an instance listens there. Call it only while
  // holding the data root's lock, so that no other instance can be deciding the same.
  static Result<std::shared_ptr<InstanceChannel>> listen(const std::filesystem::path& path,
                                                         Validator validator, Receiver receiver);

  // Hands `message` to the instance listening at `path`, taking at most `timeoutSeconds` in all.
  // Nothing when it was accepted; kNoInstance when nobody listens, kRefused when the instance did
  // not accept it (or did not answer in time), kTooLong, kSocketFailed.
  static std::optional<Error> send(const std::filesystem::path& path, std::string_view message,
                                   double timeoutSeconds = kSendTimeout);

  InstanceChannel(Private, std::filesystem::path path, int socket, int wake, Validator validator,
                  Receiver receiver);
  // Stops listening and removes the socket it made (never one that has taken its place).
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Peer;
  // The listening thread: serves peers side by side until woken to stop.
  void serve();
  // Reads what `peer` has sent; true once it is done with (answered or dropped).
  bool read(Peer& peer);
  void answer(Peer& peer);

  const std::filesystem::path path_;
  dev_t device_ = 0;  // the socket file this channel made
  ino_t inode_ = 0;
  const int socket_;
  const int wake_;  // an eventfd that ends serve()
  const Validator validator_;
  const Receiver receiver_;
  std::thread thread_;
  std::weak_ptr<InstanceChannel> self_;  // for posts to the main loop; set before thread_ starts
};

}  // namespace platform
