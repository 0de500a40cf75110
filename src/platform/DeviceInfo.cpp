/*
 * Answers questions about the machine from two sources: the os-release file for the system's name
 * and version, and uname() for the hardware and as the fallback. Nothing is cached, so each such
 * call reads its source again.
 */
#include "platform/DeviceInfo.h"

#include <sys/utsname.h>

#include <fstream>

namespace platform {
namespace {

// Returns the first line's value for `key`, or an empty string when the key or both files are
// missing. For VERSION_ID="12" the value starts at index 11, and stripping the quotes leaves 12.
std::string osReleaseValue(const std::string& key) {
  std::ifstream file("/etc/os-release");
  if (!file) file.open("/usr/lib/os-release");
  std::string line;
  while (std::getline(file, line)) {
    // Matching at position 0 only keeps NAME from matching PRETTY_NAME=.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    // The size check keeps a lone quote from counting as both its opening and closing mark.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

utsname systemIdentity() {
  // Zeroed, so a failing uname() yields empty strings.
  utsname identity{};
  uname(&identity);
  return identity;
}

}  // namespace

std::string DeviceInfo::machineName() { return systemIdentity().machine; }

std::string DeviceInfo::systemName() {
  std::string name = osReleaseValue("NAME");
  // An empty NAME falls back just as a missing one does.
  return name.empty() ? std::string(systemIdentity().sysname) : name;
}

std::string DeviceInfo::systemVersion() {
  std::string version = osReleaseValue("VERSION_ID");
  return version.empty() ? std::string(systemIdentity().release) : version;
}

std::string DeviceInfo::model() { return "PC"; }

std::optional<std::string> DeviceInfo::carrierName() { return std::nullopt; }

std::optional<std::string> DeviceInfo::radioAccessTechnology() { return std::nullopt; }

}  // namespace platform
