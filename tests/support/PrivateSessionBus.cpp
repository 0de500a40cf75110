/*
 * Runs a dbus-daemon as a child process on a socket in a fresh temporary directory and learns its
 * address through a pipe. The destructor ends the child before it deletes the directory that holds
 * the socket. The two free functions are the client side: one connects to such an address, the
 * other claims a name over that connection, and both block the caller.
 */
#include "support/PrivateSessionBus.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace testsupport {

PrivateSessionBus::PrivateSessionBus() {
  char pattern[] = "/tmp/zub-bus-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  directory_ = pattern;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return;
  daemon_ = ::fork();
  if (daemon_ == 0) {
    ::dup2(pipeFds[1], 3);
    // When the read end already was descriptor 3, dup2 has just replaced it with the write end,
    // and closing it would leave the daemon nowhere to print.
    if (pipeFds[0] != 3) ::close(pipeFds[0]);
    std::string listen = "--address=unix:dir=" + directory_;
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--print-address=3", listen.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The daemon prints its address once it listens (a hang guard, not a wait for time to pass).
  std::string line;
  pollfd entry{pipeFds[0], POLLIN, 0};
  // The address may arrive in pieces, so reading goes on until the newline; each wait is limited
  // to 10 seconds, and a child that exits ends the loop through end of file.
  while (line.find('\n') == std::string::npos && ::poll(&entry, 1, 10000) > 0) {
    char buffer[256];
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  if (size_t end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
}

PrivateSessionBus::~PrivateSessionBus() {
  // Still -1 when no child was started, and kill(-1) would signal every process the user may
  // signal.
  if (daemon_ > 0) {
    ::kill(daemon_, SIGTERM);
    int status = 0;
    ::waitpid(daemon_, &status, 0);
  }
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

GDBusConnection* connectToBus(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

void requestBusName(GDBusConnection* connection, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace testsupport
