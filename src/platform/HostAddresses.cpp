/*
 * Turns a host name into numeric address text by walking the linked list that getaddrinfo returns
 * and printing its IPv4 and IPv6 entries.
 */
#include "platform/HostAddresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {

std::vector<std::string> HostAddresses::resolve(const std::string& host) {
  std::vector<std::string> addresses;
  if (host.empty()) return addresses;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // With the socket type left open, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (entry->ai_family == AF_INET) {
      raw = &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr;
    } else if (entry->ai_family == AF_INET6) {
      raw = &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr;
    }
    // An entry of another family leaves raw null and is skipped.
    if (raw != nullptr && inet_ntop(entry->ai_family, raw, text, sizeof text) != nullptr) {
      addresses.emplace_back(text);
    }
  }
  freeaddrinfo(found);
  return addresses;
}

}  // namespace platform
