// Which network an address leads to: this machine, a local network or the public internet, for
// every range that is not public and the forms an address may be written in; a page may reach
// only what is at least as public as itself.
#include "ui/web/NetworkAddressSpace.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ui {
namespace {

// Short names for the table below, from the most private space to the most public.
constexpr auto L = AddressSpace::Loopback;
constexpr auto P = AddressSpace::Private;
constexpr auto U = AddressSpace::Public;

// No value means that the text is not an address literal at all, which is different from being
// public; a host name has to be resolved before it can be judged.
TEST(NetworkAddressSpaceTest, EachAddressIsInItsSpace) {
  struct Case {
    const char* address;
    std::optional<AddressSpace> space;
  };
  // An IPv4 address inside an IPv6 one is judged by the inner address: in ::ffff:7f00:1 the hex
  // 7f00 and 0001 spell 127.0.0.1. The same holds behind 64:ff9b::, but 64:ff9b:1:: is another
  // prefix, so its tail is not read. Some ranges end inside a number: 172.16 to 172.31 is private
  // and 172.32 is not. Brackets are accepted only as a pair around an IPv6 address.
  const Case cases[] = {
      // This machine, also as "this network" (connects here) and at the ends of the range.
      {"127.0.0.1", L},
      {"127.255.255.254", L},
      {"0.0.0.0", L},
      {"0.1.2.3", L},
      {"::1", L},
      {"[::1]", L},
      {"::", L},
      {"::ffff:127.0.0.1", L},
      {"::ffff:7f00:1", L},
      {"::127.0.0.1", L},
      {"64:ff9b::127.0.0.1", L},
      // The local networks, at both edges of each range, and the addresses just outside.
      {"10.0.0.0", P},
      {"10.255.255.255", P},
      {"9.255.255.255", U},
      {"11.0.0.0", U},
      {"172.16.0.1", P},
      {"172.31.255.255", P},
      {"172.15.255.255", U},
      {"172.32.0.0", U},
      {"192.168.0.1", P},
      {"192.168.255.255", P},
      {"192.169.0.0", U},
      {"169.254.1.1", P},
      {"100.64.0.1", P},
      {"100.127.255.255", P},
      {"100.128.0.0", U},
      {"198.18.0.1", P},
      {"198.19.255.255", P},
      {"198.20.0.0", U},
      {"fc00::1", P},
      {"fd00::2", P},
      {"fe80::1", P},
      {"fe80::1%eth0", P},
      {"[fe80::fc:ff:fe00:1]", P},
      {"febf::1", P},
      {"fec0::1", P},
      {"::ffff:192.168.1.1", P},
      {"::ffff:10.0.0.1", P},
      {"64:ff9b::10.1.2.3", P},
      // The rest of the world.
      {"8.8.8.8", U},
      {"192.0.2.2", U},
      {"2001:db8::1", U},
      {"2606:4700::1111", U},
      {"ff02::1", U},
      {"::ffff:8.8.8.8", U},
      {"64:ff9b::8.8.8.8", U},
      {"64:ff9b:1::127.0.0.1", U},
      // Not address literals.
      {"localhost", std::nullopt},
      {"example.org", std::nullopt},
      {"", std::nullopt},
      {"127.0.0.1.example.org", std::nullopt},
      {"[127.0.0.1]", std::nullopt},
      {"::1]", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(NetworkAddressSpace::ofLiteral(c.address), c.space);
  }
}

// The name matches in any case, with one final dot, or as the last label of a longer name.
// "mylocalhost" ends in the same letters but has no dot before them, and "localhost.example.org"
// has the label in the wrong place.
TEST(NetworkAddressSpaceTest, LocalhostIsThisMachineByName) {
  for (const char* name :
       {"localhost", "LOCALHOST", "localhost.", "a.localhost", "x.y.Localhost"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NetworkAddressSpace::ofReservedName(name), L);
  }
  for (const char* name : {"localhost.example.org", "mylocalhost", "example.org", "", "."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NetworkAddressSpace::ofReservedName(name), std::nullopt);
  }
}

TEST(NetworkAddressSpaceTest, AHostOfManyAddressesCountsAsItsMostPrivateForARequest) {
  struct Case {
    std::vector<std::string> addresses;
    std::optional<AddressSpace> mostPrivate;
    std::optional<AddressSpace> mostPublic;
  };
  const Case cases[] = {
      {{"93.184.216.34"}, U, U},
      {{"93.184.216.34", "127.0.0.1"}, L, U},
      {{"2001:db8::1", "192.168.1.5"}, P, U},
      {{"10.0.0.1", "::1"}, L, P},
      {{"not an address", "10.0.0.1"}, P, P},
      {{"not an address"}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.addresses));
    EXPECT_EQ(NetworkAddressSpace::mostPrivate(c.addresses), c.mostPrivate);
    EXPECT_EQ(NetworkAddressSpace::mostPublic(c.addresses), c.mostPublic);
  }
}

// All nine pairs are listed. A page on a local network may reach the internet but not this
// machine, while a loopback page may reach all three spaces.
TEST(NetworkAddressSpaceTest, APageReachesOnlyWhatIsAtLeastAsPublicAsItself) {
  struct Case {
    AddressSpace page;
    AddressSpace target;
    bool reaches;
  };
  const Case cases[] = {
      {U, U, true},  {U, P, false}, {U, L, false}, {P, U, true}, {P, P, true},
      {P, L, false}, {L, U, true},  {L, P, true},  {L, L, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NetworkAddressSpace::name(c.page)) + " -> " +
                 NetworkAddressSpace::name(c.target));
    EXPECT_EQ(NetworkAddressSpace::mayReach(c.page, c.target), c.reaches);
  }
}

TEST(NetworkAddressSpaceTest, TheSystemsResolverKnowsLocalhostAndLiterals) {
  HostLookup local = NetworkAddressSpace::resolve("localhost");
  ASSERT_EQ(local.outcome, HostLookup::Outcome::Found);
  // The most public address being loopback means that no address found for localhost leads
  // elsewhere; checking the most private one would miss a stray public address beside it.
  EXPECT_EQ(NetworkAddressSpace::mostPublic(local.addresses), L);
  HostLookup literal = NetworkAddressSpace::resolve("192.0.2.7");
  ASSERT_EQ(literal.outcome, HostLookup::Outcome::Found);
  EXPECT_EQ(literal.addresses, std::vector<std::string>{"192.0.2.7"});
  // An empty name gets a definite NotFound, not Unanswered, which stands for a resolver that gave
  // no answer.
  EXPECT_EQ(NetworkAddressSpace::resolve("").outcome, HostLookup::Outcome::NotFound);
}

}  // namespace
}  // namespace ui
