#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ui {

// Where an address leads, from the most private to the most public. The order is the order of
// the values: a space compares greater than the spaces it is more public than.
enum class AddressSpace { Loopback = 0, Private = 1, Public = 2 };

// What resolving a host name gave: its addresses (literals), the word that the name does not
// resolve, or no answer at all (the resolver could not be asked).
struct HostLookup {
  enum class Outcome { Found, NotFound, Unanswered };
  Outcome outcome = Outcome::Unanswered;
  std::vector<std::string> addresses;
};

// Which network an IP address belongs to, as browsers' private network access rules see it:
//   - Loopback: this machine (127.0.0.0/8, ::1, and 0.0.0.0/8 and ::, which connect here);
//   - Private: the local networks (10/8, 172.16/12, 192.168/16, the shared address space
//     100.64/10, link-local 169.254/16, the benchmarking range 198.18/15, unique local fc00::/7,
//     link-local fe80::/10 and the old site-local fec0::/10);
//   - Public: every other address.
// An IPv4 address written as IPv6 (::ffff:a.b.c.d, and the NAT64 prefix 64:ff9b::/96) counts as
// the IPv4 address it carries. A page may reach only addresses at least as public as its own.
// Pure functions; any thread.
//
//   ui::NetworkAddressSpace::ofLiteral("192.168.1.1")  // AddressSpace::Private
class NetworkAddressSpace {
 public:
  // The space of an IPv4 or IPv6 address literal (IPv6 with or without brackets, without a zone);
  // nothing when `text` is not one.
  static std::optional<AddressSpace> ofLiteral(const std::string& text);
  // Names that are this machine whatever the resolver says: "localhost" and the names under it
  // (any case, with or without the final dot). Nothing for other names.
  static std::optional<AddressSpace> ofReservedName(const std::string& host);
  // A host that resolves to `addresses` (literals; others are skipped), nothing when none is
  // usable. A connection may go to any of them: a request counts as reaching the most private,
  // and a page counts as coming from the most public.
  static std::optional<AddressSpace> mostPrivate(const std::vector<std::string>& addresses);
  static std::optional<AddressSpace> mostPublic(const std::vector<std::string>& addresses);
  // Whether a page whose own address is in `page` may send a request to `target`.
  static bool mayReach(AddressSpace page, AddressSpace target) { return target >= page; }
  static const char* name(AddressSpace space);

  // What the system's resolver (getaddrinfo) says of `host`: Found with at least one address, or
  // NotFound. Blocks for as long as the lookup takes.
  static HostLookup resolve(const std::string& host);
};

}  // namespace ui
