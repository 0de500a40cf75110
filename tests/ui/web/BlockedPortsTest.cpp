/*
 * Checks both sides of the blocked list's edges: 6669 is blocked and 6670 is not, and numbers
 * outside 0 to 65535 count as not blocked.
 */
#include "ui/web/BlockedPorts.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(BlockedPortsTest, OnlyThePortsOfOtherServicesAreBlocked) {
  for (int port : {1, 9, 21, 22, 23, 25, 110, 143, 6000, 6665, 6669, 6697}) {
    EXPECT_TRUE(BlockedPorts::contains(port)) << port;
  }
  for (int port : {-1, 0, 80, 443, 3000, 8000, 8080, 8443, 6670, 65535, 65536}) {
    EXPECT_FALSE(BlockedPorts::contains(port)) << port;
  }
}

}  // namespace
}  // namespace ui
