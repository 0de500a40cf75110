#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <string>

namespace testsupport {

// A D-Bus session bus of the test's own: a dbus-daemon started for the object's life, listening
// on a socket in a private temporary directory, stopped (and its directory removed) when the
// object goes. address() is empty when the daemon could not be started. Test thread only.
//
//   testsupport::PrivateSessionBus bus;
//   ASSERT_FALSE(bus.address().empty());
//   auto music = ui::MprisMusicPlayer::create(bus.address());
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::string directory_;
  std::string address_;
  pid_t daemon_ = -1;
};

// A new connection to the message bus at `address` (a PrivateSessionBus's), as a client of it,
// or null when it cannot be reached. The caller closes and unrefs it. Its signals and replies
// come through the calling thread's default main context.
GDBusConnection* connectToBus(const std::string& address);

// Asks the bus for the well-known `name` on `connection`, and waits for its answer.
void requestBusName(GDBusConnection* connection, const std::string& name);

}  // namespace testsupport
