// The private X server of a test that runs in a network namespace of its own takes no display
// number that a server outside already serves: the socket files of displays are shared by every
// namespace, and a sandboxed web process reaches its display only through its file.
#include "support/XvfbDisplay.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/PrivateNetworkNamespace.h"

namespace {

constexpr const char* kOutside = "192.0.2.3";
constexpr const char* kOuterDisplay = "ZUB_TEST_OUTER_DISPLAY";

bool answersOnFile(int display) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool answers = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return answers;
}

std::set<int> answeringDisplays() {
  std::set<int> answering;
  for (int display = testsupport::XvfbDisplay::kFirstDisplay;
       display <= testsupport::XvfbDisplay::kLastDisplay; ++display) {
    if (answersOnFile(display)) answering.insert(display);
  }
  return answering;
}

TEST(XvfbDisplayTest, AServerInAnotherNetworkNamespaceTakesANumberNoneServes) {
  if (std::getenv("ZUB_PRIVATE_NETWORK") == nullptr) {
    const auto& outer = testsupport::XvfbDisplay::shared();
    if (!outer.ok()) GTEST_SKIP() << outer.error();
    setenv(kOuterDisplay, outer.name().c_str(), 1);
  }
  if (!testsupport::inPrivateNetwork(kOutside)) {
    // The inner server has ended: the outer one is still reached by its file.
    int number = std::atoi(testsupport::XvfbDisplay::shared().name().c_str() + 1);
    EXPECT_TRUE(answersOnFile(number)) << testsupport::XvfbDisplay::shared().name();
    return;
  }
  std::set<int> taken = answeringDisplays();
  const auto& inner = testsupport::XvfbDisplay::shared();
  ASSERT_TRUE(inner.ok()) << inner.error();
  int number = std::atoi(inner.name().c_str() + 1);
  EXPECT_NE(inner.name(), std::getenv(kOuterDisplay));
  EXPECT_FALSE(taken.count(number)) << inner.name() << " was served already";
}

}  // namespace
