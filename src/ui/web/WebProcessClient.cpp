/*
 * Sends host name questions and page notices over one Unix socket and turns the replies into
 * lookups. The connection is opened by the first send; resolve then waits for one answer and hands
 * it to decode, while registerPage waits for nothing. An answer does not name its question, so the
 * two sides must stay in step, and a failed wait drops the connection.
 */
#include "ui/web/WebProcessClient.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace ui {
namespace {

// Room for the longest answer a server sends, and more.
constexpr size_t kAnswerRoom = 16 * 1024;

}  // namespace

WebProcessClient::WebProcessClient(std::string socketPath) : socketPath_(std::move(socketPath)) {}

WebProcessClient::~WebProcessClient() { disconnect(); }

bool WebProcessClient::connectToServer() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit too, so a path that exactly fills sun_path is refused.
  if (socketPath_.empty() || socketPath_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (connection < 0) return false;
  timeval limit{kAnswerSeconds, 0};
  // The limits are set before connect because on Linux the send limit bounds connecting as well.
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(connection);
    return false;
  }
  socket_ = connection;
  return true;
}

void WebProcessClient::disconnect() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

bool WebProcessClient::send(const std::string& message) {
  // A connection that broke since the last message is made again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (socket_ < 0 && !connectToServer()) return false;
    // A packet socket sends a message whole or fails, and MSG_NOSIGNAL makes a vanished server an
    // error instead of a SIGPIPE.
    ssize_t sent = ::send(socket_, message.data(), message.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(message.size())) return true;
    disconnect();
  }
  return false;
}

bool WebProcessClient::registerPage(uint64_t pageId) {
  return send("page " + std::to_string(pageId));
}

HostLookup WebProcessClient::resolve(const std::string& host) {
  if (host.empty()) return HostLookup{HostLookup::Outcome::NotFound, {}};
  if (!send("?" + host)) return HostLookup{};
  std::vector<char> answer(kAnswerRoom);
  ssize_t received;
  do {
    // MSG_TRUNC returns the message's full length even when it did not fit, which lets the size
    // test below catch a cut answer.
    received = recv(socket_, answer.data(), answer.size(), MSG_TRUNC);
  } while (received < 0 && errno == EINTR);
  if (received <= 0 || static_cast<size_t>(received) > answer.size()) {
    // An answer that comes too late must not be read as the next question's.
    disconnect();
    return HostLookup{};
  }
  return decode(std::string(answer.data(), static_cast<size_t>(received)));
}

HostLookup WebProcessClient::decode(const std::string& message) {
  HostLookup lookup;
  if (message == "-") {
    lookup.outcome = HostLookup::Outcome::NotFound;
    return lookup;
  }
  if (message.empty() || message.front() != '+') return lookup;
  size_t start = 1;
  while (start < message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    if (end > start) lookup.addresses.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  lookup.outcome =
      lookup.addresses.empty() ? HostLookup::Outcome::NotFound : HostLookup::Outcome::Found;
  return lookup;
}

}  // namespace ui
