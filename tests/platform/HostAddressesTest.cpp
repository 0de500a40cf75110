// A host's addresses through the system's resolver: an address's own text comes back as the
// numeric text of its family, and a name that cannot be looked up gives none.
#include "platform/HostAddresses.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

using Addresses = std::vector<std::string>;

TEST(HostAddressesTest, AnAddressResolvesToItsNumericText) {
  const struct {
    const char* host;
    Addresses addresses;
  } cases[] = {
      {"192.0.2.7", {"192.0.2.7"}},
      {"127.0.0.1", {"127.0.0.1"}},
      {"2001:db8:0:0:0:0:0:1", {"2001:db8::1"}},
      {"::ffff:192.0.2.7", {"::ffff:192.0.2.7"}},
      {"", {}},
      {"no such host", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(HostAddresses::resolve(c.host), c.addresses);
  }
}

}  // namespace
}  // namespace platform
