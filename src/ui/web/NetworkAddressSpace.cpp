/*
 * Sorts IP address literals and special host names into loopback, private or public, matching
 * numeric prefixes instead of text for addresses. IPv4 values go through one table of ranges, and
 * an IPv6 value that carries an IPv4 address is sent through the same table. Lists of addresses
 * are reduced to a single space by one shared loop, whose comparison picks the lowest or the
 * highest. Nothing is kept between calls.
 */
#include "ui/web/NetworkAddressSpace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "platform/HostAddresses.h"

namespace ui {
namespace {

// `network` is in host byte order with the bits past the prefix zero, because the masked address
// is compared with it whole. `prefix` must be 1 to 32: a shift by 32 is undefined for a 32-bit
// value.
struct Range4 {
  uint32_t network;
  int prefix;
  AddressSpace space;
};

// Each part must be 0 to 255, and is widened before its shift because 192 << 24 would overflow an
// int. ipv4(192, 168, 0, 0) gives 0xC0A80000.
constexpr uint32_t ipv4(int a, int b, int c, int d) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d);
}

// The IPv4 ranges that are not public.
constexpr Range4 kRanges4[] = {
    {ipv4(0, 0, 0, 0), 8, AddressSpace::Loopback},  // "this network": connects to this machine
    {ipv4(127, 0, 0, 0), 8, AddressSpace::Loopback},
    {ipv4(10, 0, 0, 0), 8, AddressSpace::Private},
    {ipv4(100, 64, 0, 0), 10, AddressSpace::Private},
    {ipv4(169, 254, 0, 0), 16, AddressSpace::Private},
    {ipv4(172, 16, 0, 0), 12, AddressSpace::Private},
    {ipv4(192, 168, 0, 0), 16, AddressSpace::Private},
    {ipv4(198, 18, 0, 0), 15, AddressSpace::Private},
};

AddressSpace spaceOf4(uint32_t address) {
  for (const Range4& range : kRanges4) {
    uint32_t mask = ~uint32_t{0} << (32 - range.prefix);
    if ((address & mask) == range.network) return range.space;
  }
  return AddressSpace::Public;
}

AddressSpace spaceOf6(const std::array<uint8_t, 16>& bytes) {
  auto zeros = [&bytes](int count) {
    return std::all_of(bytes.begin(), bytes.begin() + count, [](uint8_t b) { return b == 0; });
  };
  auto embedded4 = [&bytes] { return ipv4(bytes[12], bytes[13], bytes[14], bytes[15]); };
  // The IPv4-compatible form (and with it :: and ::1), the IPv4-mapped form and the NAT64 prefix
  // carry an IPv4 address that decides.
  bool compatible = zeros(12);
  bool mapped = zeros(10) && bytes[10] == 0xff && bytes[11] == 0xff;
  bool nat64 = bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b &&
               std::all_of(bytes.begin() + 4, bytes.begin() + 12, [](uint8_t b) { return b == 0; });
  if (compatible || mapped || nat64) return spaceOf4(embedded4());
  // The mask drops the lowest bit, so a first byte of either 0xfc or 0xfd matches.
  if ((bytes[0] & 0xfe) == 0xfc) return AddressSpace::Private;                      // fc00::/7
  if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) return AddressSpace::Private;  // fe80::/10
  if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0xc0) return AddressSpace::Private;  // fec0::/10
  return AddressSpace::Public;
}

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

template <typename Pick>
std::optional<AddressSpace> pick(const std::vector<std::string>& addresses, Pick better) {
  std::optional<AddressSpace> chosen;
  for (const std::string& address : addresses) {
    std::optional<AddressSpace> space = NetworkAddressSpace::ofLiteral(address);
    // The first usable literal seeds the choice and a tie keeps it; for a public and a private
    // address, `<` ends with Private.
    if (space && (!chosen || better(*space, *chosen))) chosen = space;
  }
  return chosen;
}

}  // namespace

std::optional<AddressSpace> NetworkAddressSpace::ofLiteral(const std::string& text) {
  std::string literal = text;
  // Brackets hold only an IPv6 address.
  bool bracketed = literal.size() >= 2 && literal.front() == '[' && literal.back() == ']';
  if (bracketed) literal = literal.substr(1, literal.size() - 2);
  // A resolver names the interface of a link-local IPv6 address after a "%".
  if (size_t zone = literal.find('%');
      zone != std::string::npos && literal.find(':') != std::string::npos) {
    // inet_pton takes no zone, so "fe80::1%eth0" must become "fe80::1". Text without a colon keeps
    // its "%" and is rejected below.
    literal.resize(zone);
  }
  in_addr address4{};
  // Only a full dotted quad gives 1, so a short form such as "127.1" is no literal here.
  if (!bracketed && inet_pton(AF_INET, literal.c_str(), &address4) == 1) {
    // s_addr is in network byte order, while the range table is in host order.
    return spaceOf4(ntohl(address4.s_addr));
  }
  in6_addr address6{};
  if (inet_pton(AF_INET6, literal.c_str(), &address6) == 1) {
    std::array<uint8_t, 16> bytes{};
    std::copy(std::begin(address6.s6_addr), std::end(address6.s6_addr), bytes.begin());
    return spaceOf6(bytes);
  }
  return std::nullopt;
}

std::optional<AddressSpace> NetworkAddressSpace::ofReservedName(const std::string& host) {
  std::string name = lowercased(host);
  if (!name.empty() && name.back() == '.') name.pop_back();
  constexpr std::string_view kLocalhost = "localhost";
  constexpr std::string_view kUnderLocalhost = ".localhost";
  // The suffix includes its dot and the name must be longer than it: "a.localhost" matches,
  // "mylocalhost" and ".localhost" don't.
  if (name == kLocalhost || (name.size() > kUnderLocalhost.size() &&
                             name.compare(name.size() - kUnderLocalhost.size(),
                                          kUnderLocalhost.size(), kUnderLocalhost) == 0)) {
    return AddressSpace::Loopback;
  }
  return std::nullopt;
}

std::optional<AddressSpace> NetworkAddressSpace::mostPrivate(
    const std::vector<std::string>& addresses) {
  return pick(addresses, [](AddressSpace a, AddressSpace b) { return a < b; });
}

std::optional<AddressSpace> NetworkAddressSpace::mostPublic(
    const std::vector<std::string>& addresses) {
  return pick(addresses, [](AddressSpace a, AddressSpace b) { return a > b; });
}

const char* NetworkAddressSpace::name(AddressSpace space) {
  switch (space) {
    case AddressSpace::Loopback:
      return "loopback";
    case AddressSpace::Private:
      return "private";
    case AddressSpace::Public:
      return "public";
  }
  return "public";
}

HostLookup NetworkAddressSpace::resolve(const std::string& host) {
  HostLookup lookup;
  // Replaces the struct's default of Unanswered, so an empty list from the resolver is reported as
  // NotFound.
  lookup.outcome = HostLookup::Outcome::NotFound;
  for (const std::string& address : platform::HostAddresses::resolve(host)) {
    // Repeated addresses are dropped, and the rest keep the order in which they came.
    if (std::find(lookup.addresses.begin(), lookup.addresses.end(), address) ==
        lookup.addresses.end()) {
      lookup.addresses.push_back(address);
    }
  }
  if (!lookup.addresses.empty()) lookup.outcome = HostLookup::Outcome::Found;
  return lookup;
}

}  // namespace ui
