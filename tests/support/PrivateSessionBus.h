#pragma once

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

}  // namespace testsupport
