// Whether the desktop's session bus can be reached, and that where it cannot the process names
// an address that reaches none, so that no library of the process starts a bus of its own.
#include "ui/SessionBus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace ui {
namespace {

// Each case puts the two variables in place and asks for reachability both before and after
// forbidAutolaunch, since that call may rewrite the address but must not change the answer.
TEST(SessionBusTest, ABusIsReachableByItsAddressOrItsSocketOnly) {
  testsupport::TempDir runtime;
  testsupport::TempDir withSocket;
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zeroed first because strncpy below copies at most one byte less than the array holds, so the
  // path stays terminated whatever its length.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (withSocket.path() / "bus").string();
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // Binding creates the socket file. listen is not called, so a bound socket in the runtime
  // directory is enough for the second case to count as reachable.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* name;
    std::optional<std::string> address;
    std::optional<std::string> runtime;
    bool reachable;
    // DBUS_SESSION_BUS_ADDRESS once autolaunching is forbidden.
    std::optional<std::string> afterwards;
  };
  // An address that names no bus wins over a runtime directory that does hold a socket, as the
  // last case shows.
  const Case cases[] = {
      {"an address", "unix:path=/run/user/1000/bus", std::nullopt, true,
       "unix:path=/run/user/1000/bus"},
      {"a bus socket", std::nullopt, withSocket.path().string(), true, std::nullopt},
      {"nothing", std::nullopt, std::nullopt, false, SessionBus::kNoBus},
      {"a runtime directory without a bus", std::nullopt, runtime.path().string(), false,
       SessionBus::kNoBus},
      {"an empty address", "", std::nullopt, false, SessionBus::kNoBus},
      {"the address that names none", SessionBus::kNoBus, withSocket.path().string(), false,
       SessionBus::kNoBus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnvironment environment;
    if (c.address) {
      environment.set("DBUS_SESSION_BUS_ADDRESS", *c.address);
    } else {
      environment.unset("DBUS_SESSION_BUS_ADDRESS");
    }
    if (c.runtime) {
      environment.set("XDG_RUNTIME_DIR", *c.runtime);
    } else {
      environment.unset("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(SessionBus::isReachable(), c.reachable);
    SessionBus::forbidAutolaunch();
    // Null means the variable is unset, which is not the same as empty: the socket case must leave
    // it unset.
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.afterwards);
    EXPECT_EQ(SessionBus::isReachable(), c.reachable);
  }
  close(listener);
}

}  // namespace
}  // namespace ui
