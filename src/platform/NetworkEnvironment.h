#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What reachability reads from the machine: its network interfaces and name resolution. The
// system's by default; tests install their own. Any thread.
//
//   auto fake = std::make_shared<FakeEnvironment>();   // a subclass of NetworkEnvironment
//   NetworkEnvironment::setCurrent(fake);
//   ...
//   NetworkEnvironment::setCurrent(nullptr);           // back to the system's
class NetworkEnvironment {
 public:
  enum class Kind { Loopback, WiFi, WWAN };

  struct Interface {
    std::string name;
    // Wireless interfaces are WiFi, "wwan*" are WWAN, loopback is Loopback, anything else WiFi.
    Kind kind = Kind::WiFi;
    bool up = false;          // up and running
    bool hasAddress = false;  // holds an IPv4 or IPv6 address
    bool defaultRoute = false;
  };

  virtual ~NetworkEnvironment() = default;

  virtual std::vector<Interface> interfaces() const = 0;
  // The addresses `host` resolves to (textual), or nothing when it does not resolve. May block.
  virtual std::optional<std::vector<std::string>> resolve(const std::string& host) const = 0;

  static std::shared_ptr<NetworkEnvironment> current();
  static void setCurrent(std::shared_ptr<NetworkEnvironment> environment);

  // The kind an interface name stands for on this machine (wireless, wwan*, lo, else WiFi).
  static Kind kindOfInterface(const std::string& name, bool loopback);
};

}  // namespace platform
