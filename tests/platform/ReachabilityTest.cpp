/*
 * Derives connection status from a list of network interfaces plus a name lookup, with an
 * in-memory environment standing in for the system's. The fixture installs the fake as the current
 * environment before a test and removes it afterwards; the status objects get no environment
 * argument, so this shared setting is how the fake reaches them. One table of interface sets
 * drives the same five queries per case. The remaining tests ask the real machine.
 */
#include "platform/Reachability.h"

#include <gtest/gtest.h>

#include "platform/DeviceInfo.h"
#include "platform/NetworkEnvironment.h"

namespace platform {
namespace {

using Kind = NetworkEnvironment::Kind;
using Interface = NetworkEnvironment::Interface;

class FakeEnvironment : public NetworkEnvironment {
 public:
  std::vector<Interface> interfaces() const override { return links; }
  // A host absent from the map gives nullopt, which differs from a known host with an empty
  // address list. "unknown.example" takes that path.
  std::optional<std::vector<std::string>> resolve(const std::string& host) const override {
    auto found = names.find(host);
    if (found == names.end()) return std::nullopt;
    return found->second;
  }
  std::vector<Interface> links;
  std::map<std::string, std::vector<std::string>> names;
};

// The parameter order differs from the aggregate's: defaultRoute comes before up here but goes
// last into Interface. The literal true is the same for every link, so cases vary only by name,
// kind, up and defaultRoute.
Interface link(std::string name, Kind kind, bool defaultRoute, bool up = true) {
  return Interface{std::move(name), kind, up, true, defaultRoute};
}

class ReachabilityTest : public testing::Test {
 protected:
  void SetUp() override {
    environment->names = {{"service.example", {"203.0.113.5"}},
                          {"localhost", {"127.0.0.1", "::1"}}};
    NetworkEnvironment::setCurrent(environment);
  }
  void TearDown() override { NetworkEnvironment::setCurrent(nullptr); }
  std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
};

TEST_F(ReachabilityTest, StatusesFollowTheUsableInterfaces) {
  const Interface lo = link("lo", Kind::Loopback, false);
  struct Case {
    const char* name;
    std::vector<Interface> links;
    NetworkStatus wifi, internet, host, localHost;
  };
  using S = NetworkStatus;
  // The four statuses stand for local Wi-Fi, internet, a named host and localhost, in that order.
  // In the last case eth0 is up without a default route: the internet is unreachable, yet local
  // Wi-Fi and the named host are reachable. Localhost stays reachable via Wi-Fi in every row, even
  // with no link but lo.
  std::vector<Case> cases = {
      {"only loopback",
       {lo},
       S::NotReachable,
       S::NotReachable,
       S::NotReachable,
       S::ReachableViaWiFi},
      {"wired default route",
       {lo, link("eth0", Kind::WiFi, true)},
       S::ReachableViaWiFi,
       S::ReachableViaWiFi,
       S::ReachableViaWiFi,
       S::ReachableViaWiFi},
      {"cellular only",
       {lo, link("wwan0", Kind::WWAN, true)},
       S::NotReachable,
       S::ReachableViaWWAN,
       S::ReachableViaWWAN,
       S::ReachableViaWiFi},
      {"wifi preferred over cellular",
       {link("wwan0", Kind::WWAN, true), link("wlan0", Kind::WiFi, true)},
       S::ReachableViaWiFi,
       S::ReachableViaWiFi,
       S::ReachableViaWiFi,
       S::ReachableViaWiFi},
      {"interface down",
       {lo, link("wlan0", Kind::WiFi, true, false)},
       S::NotReachable,
       S::NotReachable,
       S::NotReachable,
       S::ReachableViaWiFi},
      {"local network without a default route",
       {lo, link("eth0", Kind::WiFi, false)},
       S::ReachableViaWiFi,
       S::NotReachable,
       S::ReachableViaWiFi,
       S::ReachableViaWiFi},
  };
  for (const Case& c : cases) {
    // The links must be replaced before the queries, and each query makes a new Reachability, so
    // no status carries over from the previous case.
    environment->links = c.links;
    EXPECT_EQ(Reachability::forLocalWiFi()->currentStatus(), c.wifi) << c.name;
    EXPECT_EQ(Reachability::forInternetConnection()->currentStatus(), c.internet) << c.name;
    EXPECT_EQ(Reachability::forHostName("service.example")->currentStatus(), c.host) << c.name;
    EXPECT_EQ(Reachability::forHostName("localhost")->currentStatus(), c.localHost) << c.name;
    EXPECT_EQ(Reachability::forHostName("unknown.example")->currentStatus(), S::NotReachable)
        << c.name;
  }
}

TEST(NetworkEnvironmentTest, InterfaceNamesGiveTheirKinds) {
  EXPECT_EQ(NetworkEnvironment::kindOfInterface("lo", true), Kind::Loopback);
  EXPECT_EQ(NetworkEnvironment::kindOfInterface("wwan0", false), Kind::WWAN);
  EXPECT_EQ(NetworkEnvironment::kindOfInterface("wlp2s0", false), Kind::WiFi);
  EXPECT_EQ(NetworkEnvironment::kindOfInterface("enp3s0", false), Kind::WiFi);
}

TEST(NetworkEnvironmentTest, TheSystemResolvesLoopbackAndSeesItsInterfaces) {
  // Clearing the override makes current() give the system's environment, whatever ran earlier in
  // this process.
  NetworkEnvironment::setCurrent(nullptr);
  auto system = NetworkEnvironment::current();
  auto addresses = system->resolve("127.0.0.1");
  ASSERT_TRUE(addresses.has_value());
  EXPECT_EQ(addresses->front(), "127.0.0.1");
  EXPECT_FALSE(system->resolve("").has_value());
  // A loopback target counts as Wi-Fi whatever else the machine has.
  EXPECT_EQ(Reachability::forHostName("127.0.0.1")->currentStatus(),
            NetworkStatus::ReachableViaWiFi);
}

TEST(DeviceInfoTest, DescribesThisMachineWithoutCarrierOrRadio) {
  EXPECT_FALSE(DeviceInfo::machineName().empty());
  EXPECT_FALSE(DeviceInfo::systemName().empty());
  EXPECT_FALSE(DeviceInfo::systemVersion().empty());
  EXPECT_FALSE(DeviceInfo::model().empty());
  EXPECT_FALSE(DeviceInfo::carrierName().has_value());
  EXPECT_FALSE(DeviceInfo::radioAccessTechnology().has_value());
}

}  // namespace
}  // namespace platform
