#pragma once

#include <optional>
#include <string>

namespace platform {

// Facts about this machine for device descriptions and metrics. Any thread.
class DeviceInfo {
 public:
  // The hardware name from uname's machine field, such as "x86_64".
  static std::string machineName();
  // The operating system's name and version from /etc/os-release ("Debian GNU/Linux", "12"),
  // else uname's system name and release.
  static std::string systemName();
  static std::string systemVersion();
  // The generic kind of device.
  static std::string model();
  // A cellular carrier's name and the radio access technology: a Linux machine has neither.
  static std::optional<std::string> carrierName();
  static std::optional<std::string> radioAccessTechnology();
};

}  // namespace platform
