#pragma once

#include <string>
#include <vector>

namespace platform {

// What a host name resolves to, through the system's resolver. Any thread.
class HostAddresses {
 public:
  // The IPv4 and IPv6 addresses `host` (a name or an address's text) resolves to, as numeric
  // text ("192.0.2.7", "2001:db8::1"), in the resolver's order and with its repeats; empty when
  // the lookup fails or `host` is empty. Blocks while the resolver works.
  static std::vector<std::string> resolve(const std::string& host);
};

}  // namespace platform
