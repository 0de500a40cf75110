/*
 * Checks what a request says about its device: network type, carrier, location and hardware, along
 * with the customer and string helpers. Most device tests install fake facts through a
 * ScopedFacts, set its fields and read the outcome through KFNetworkAnalyzer or KFDevice. The test
 * of the network links goes a layer lower: it fakes the links and lets the system facts derive the
 * network type from them. Facts and network environment are global, so a test that installs them
 * also clears them.
 */
#include "speech/KFDevice.h"

#include <clocale>
#include <set>

#include <gtest/gtest.h>

#include "FakePlatformFacts.h"
#include "platform/NetworkEnvironment.h"
#include "speech/KFCustomer.h"
#include "speech/KFDeviceUtils.h"
#include "speech/KFNetworkAnalyzer.h"
#include "speech/KFStringUtils.h"
#include "speech/KFSystemPlatformFacts.h"
#include "support/ScopedNumericLocale.h"

namespace {

using Internet = KFPlatformFacts::Internet;

// Network links set by the test; names resolve to nothing.
class LinksEnvironment : public platform::NetworkEnvironment {
 public:
  std::vector<Interface> interfaces() const override { return links; }
  std::optional<std::vector<std::string>> resolve(const std::string&) const override {
    return std::nullopt;
  }
  // Read anew at each query, so assigning it changes the answer without installing another
  // environment.
  std::vector<Interface> links;
};

TEST(KFDeviceTest, NetworkTypeFromReachabilityAndRadio) {
  ScopedFacts facts;
  struct Case {
    Internet internet;
    std::optional<std::string> radio;
    const char* name;
  };
  // Reachability is decided first: LTE still gives WIFI on Wi-Fi and NONE when nothing is
  // reachable. The radio counts only on WAN, where Edge, GPRS and LTE keep their own names, seven
  // others fold into 3G, and CDMA1x or no radio gives UNKNOWN.
  const Case cases[] = {
      {Internet::WiFi, "LTE", "WIFI"},       {Internet::NotReachable, "LTE", "NONE"},
      {Internet::WAN, "Edge", "EDGE"},       {Internet::WAN, "GPRS", "GPRS"},
      {Internet::WAN, "LTE", "LTE"},         {Internet::WAN, "WCDMA", "3G"},
      {Internet::WAN, "HSUPA", "3G"},        {Internet::WAN, "HSDPA", "3G"},
      {Internet::WAN, "eHRPD", "3G"},        {Internet::WAN, "CDMAEVDORev0", "3G"},
      {Internet::WAN, "CDMAEVDORevA", "3G"}, {Internet::WAN, "CDMAEVDORevB", "3G"},
      {Internet::WAN, "CDMA1x", "UNKNOWN"},  {Internet::WAN, std::nullopt, "UNKNOWN"},
  };
  for (const Case& c : cases) {
    facts->internet = c.internet;
    facts->radio = c.radio;
    EXPECT_EQ(KFNetworkAnalyzer::stringFromNetworkType(KFNetworkAnalyzer::getNetworkType()), c.name)
        << c.radio.value_or("(no radio)");
  }
  // A code without a name, whether too large or negative, gives UNKNOWN instead of failing.
  EXPECT_EQ(KFNetworkAnalyzer::stringFromNetworkType(42), "UNKNOWN");
  EXPECT_EQ(KFNetworkAnalyzer::stringFromNetworkType(-1), "UNKNOWN");
}

TEST(KFDeviceTest, CarrierIsNoneWithoutAProvider) {
  ScopedFacts facts;
  EXPECT_EQ(KFNetworkAnalyzer::getCarrier(), "NONE");
  // An empty carrier name counts the same as a missing one.
  facts->carrier = "";
  EXPECT_EQ(KFNetworkAnalyzer::getCarrier(), "NONE");
  facts->carrier = "Telco";
  EXPECT_EQ(KFNetworkAnalyzer::getCarrier(), "Telco");
}

// A missing or empty identifier makes create return null, so the result must be checked before
// use. A missing location does not prevent a device.
TEST(KFDeviceTest, DeviceNeedsAnIdentifier) {
  ScopedFacts facts;
  EXPECT_EQ(KFDevice::create(std::nullopt, std::nullopt), nullptr);
  EXPECT_EQ(KFDevice::create("", std::nullopt), nullptr);
  EXPECT_NE(KFDevice::create("ID", std::nullopt), nullptr);
}

TEST(KFDeviceTest, MetadataWithLocationUsesSixDecimalsInAnyLocale) {
  ScopedFacts facts;
  facts->carrier = "Telco";
  std::shared_ptr<const KFDevice> device;
  nlohmann::json metadata;
  {
    // The block keeps both create and metadata under a locale with a decimal comma, so formatting
    // that followed the locale would give 52,520000 whichever of the two did it.
    testsupport::ScopedNumericLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.switched()) << "de_DE.UTF-8 is not installed (scripts/setup installs it)";
    device = KFDevice::create("install-1", KFDevice::Location{52.52, 13.405});
    metadata = device->metadata();
  }
  EXPECT_EQ(device->deviceId(), "install-1");
  // Comparing the whole object also catches extra keys. Coordinates are strings padded to six
  // decimals, and the brand comes out as Apple although no fact supplies it.
  EXPECT_EQ(metadata, (nlohmann::json{{"carrier", "Telco"},
                                      {"networkType", "WIFI"},
                                      {"latitude", "52.520000"},
                                      {"longitude", "13.405000"},
                                      {"os", "Linux"},
                                      {"osVersion", "6.1.0"},
                                      {"deviceBrand", "Apple"},
                                      {"deviceType", "computer"},
                                      {"deviceModel", "x86_64"}}));
  // The seventh decimal rounds: -33.8688197 becomes -33.868820 with its last zero kept, where
  // cutting off would give -33.868819.
  EXPECT_EQ(
      KFDevice::create("i", KFDevice::Location{-33.8688197, 151.2092955})->metadata()["latitude"],
      "-33.868820");
}

TEST(KFDeviceTest, MetadataWithoutLocationOrDeviceDescription) {
  ScopedFacts facts;
  facts->internet = Internet::NotReachable;
  // Without a description the os, brand, type and model keys are left out altogether, the model
  // too, even though the facts still give a machine name.
  facts->device.reset();
  auto device = KFDevice::create("install-1", std::nullopt);
  EXPECT_FALSE(device->os().has_value());
  EXPECT_FALSE(device->deviceModel().has_value());
  EXPECT_EQ(device->metadata(), (nlohmann::json{{"carrier", "NONE"}, {"networkType", "NONE"}}));
}

TEST(KFDeviceTest, DeviceReadsTheFactsWhenMade) {
  ScopedFacts facts;
  auto device = KFDevice::create("install-1", std::nullopt);
  // The device took its network type in create, so this change does not reach it; only a device
  // made afterwards would show it.
  facts->internet = Internet::NotReachable;
  EXPECT_EQ(device->networkType(), "WIFI");
}

TEST(KFDeviceTest, CustomerAndTranslationNames) {
  EXPECT_EQ(KFCustomer::create(""), nullptr);
  EXPECT_EQ(KFCustomer::create(std::nullopt), nullptr);
  // The second argument selects the translation name: left out it gives NO_TRANSLATION, 1 gives
  // DIRECTED_ID, and 2 gives no name although the customer is still made.
  EXPECT_EQ(KFCustomer::create("c")->translateToObfuscatedCustomerIdFrom(), "NO_TRANSLATION");
  EXPECT_EQ(KFCustomer::create("c", 1)->translateToObfuscatedCustomerIdFrom(), "DIRECTED_ID");
  EXPECT_EQ(KFCustomer::create("c", 2)->translateToObfuscatedCustomerIdFrom(), std::nullopt);
  EXPECT_EQ(KFCustomer::create("c", 2)->identifier(), "c");
}

TEST(KFDeviceTest, StringUtils) {
  EXPECT_TRUE(KFStringUtils::isNullOrEmpty(std::optional<std::string>()));
  EXPECT_TRUE(KFStringUtils::isNullOrEmpty(std::optional<std::string>("")));
  EXPECT_FALSE(KFStringUtils::isNullOrEmpty(std::optional<std::string>("a")));
  // JSON null and the empty string count as empty, but the number 0 is a value and does not.
  EXPECT_TRUE(KFStringUtils::isNullOrEmpty(nlohmann::json()));
  EXPECT_TRUE(KFStringUtils::isNullOrEmpty(nlohmann::json("")));
  EXPECT_FALSE(KFStringUtils::isNullOrEmpty(nlohmann::json(0)));
  // A set drops duplicates, so its size falls below 20 if a boundary repeats.
  std::set<std::string> boundaries;
  for (int i = 0; i < 20; ++i) {
    std::string boundary = KFStringUtils::generateBoundary();
    EXPECT_EQ(boundary.size(), 32u);
    EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF"), std::string::npos) << boundary;
    boundaries.insert(boundary);
  }
  EXPECT_EQ(boundaries.size(), 20u);
}

// The machine's network links decide the network type a request and its metrics report.
TEST(KFDeviceTest, SystemFactsReportTheNetworkOfTheLinks) {
  using Kind = platform::NetworkEnvironment::Kind;
  // Fixes the two middle flags at true, so the cases differ only in kind and default route.
  auto link = [](std::string name, Kind kind, bool defaultRoute) {
    return platform::NetworkEnvironment::Interface{std::move(name), kind, true, true, defaultRoute};
  };
  struct Case {
    const char* name;
    std::vector<platform::NetworkEnvironment::Interface> links;
    const char* networkType;
  };
  const auto lo = link("lo", Kind::Loopback, false);
  const Case cases[] = {
      {"wired default route", {lo, link("eth0", Kind::WiFi, true)}, "WIFI"},
      // A mobile link, and no radio technology to name on this platform.
      {"mobile default route", {lo, link("wwan0", Kind::WWAN, true)}, "UNKNOWN"},
      {"only loopback", {lo}, "NONE"},
      {"a link without a default route", {lo, link("eth0", Kind::WiFi, false)}, "NONE"},
  };
  auto environment = std::make_shared<LinksEnvironment>();
  platform::NetworkEnvironment::setCurrent(environment);
  KFPlatformFacts::setCurrent(std::make_shared<KFSystemPlatformFacts>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The installed environment is shared, so new links are enough for the next query to see this
    // case.
    environment->links = c.links;
    EXPECT_EQ(KFNetworkAnalyzer::stringFromNetworkType(KFNetworkAnalyzer::getNetworkType()),
              c.networkType);
    // A fresh device is needed for each case, since one keeps the network type it was made with.
    EXPECT_EQ(KFDevice::create("install-1", std::nullopt)->metadata()["networkType"],
              c.networkType);
  }
  KFPlatformFacts::setCurrent(nullptr);
  platform::NetworkEnvironment::setCurrent(nullptr);
}

// Runs against the real machine, so it can check only whether values are present, not what they
// say.
TEST(KFDeviceTest, SystemFactsDescribeAComputerWithoutRadio) {
  KFSystemPlatformFacts facts;
  EXPECT_FALSE(facts.machineName().empty());
  ASSERT_TRUE(facts.currentDevice().has_value());
  EXPECT_FALSE(facts.currentDevice()->systemName.empty());
  EXPECT_FALSE(facts.currentDevice()->model.empty());
  EXPECT_FALSE(facts.radioAccessTechnology().has_value());
  EXPECT_FALSE(facts.carrierName().has_value());
  EXPECT_FALSE(KFDeviceUtils::modelId().empty());
}

}  // namespace
