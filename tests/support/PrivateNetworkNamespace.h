#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// Runs the current test again in a network namespace of its own (unshare -rn), where `address`
// is an address of the loopback interface: an "outside" address that no other machine or test
// shares. Returns true in that second run (the test goes on there); in the first, runs it, says
// whether it passed, and returns false (the test ends). Test thread only.
//
//   TEST(MyTest, Outside) {
//     if (!testsupport::inPrivateNetwork("192.0.2.2")) return;
//     ...serve on 192.0.2.2...
//   }
inline bool inPrivateNetwork(const std::string& address) {
  constexpr const char* kMarker = "ZUB_PRIVATE_NETWORK";
  const char* inside = std::getenv(kMarker);
  if (inside != nullptr && inside == address) return true;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  char self[4096] = {};
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    ADD_FAILURE() << "this test program's path cannot be read";
    return false;
  }
  std::string command = "unshare -rn sh -c 'ip link set lo up && ip addr add " + address +
                        "/32 dev lo && " + kMarker + "=" + address + " exec \"" +
                        std::string(self, static_cast<size_t>(length)) +
                        "\" --gtest_filter=" + name + "'";
  int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << "in a private network: " << command;
  return false;
}

}  // namespace testsupport
