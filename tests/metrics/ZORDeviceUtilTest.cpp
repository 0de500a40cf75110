/*
 * Checks the identifiers, device facts and credentials that a device object supplies. Customer and
 * session ids are created on first use and stored in preferences, so later objects over the same
 * store must return the same ones, also when several threads ask first at once. Each fixture has
 * its own temporary directory, and its helpers build new preferences and device objects over one
 * file there. The remaining tests cover the device map, its fallback texts and the weakly held
 * credential helpers.
 */
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/ZORDeviceUtil.h"
#include "platform/Locale.h"
#include "platform/Preferences.h"
#include "support/TempDir.h"

namespace {

class DeviceUtilTest : public testing::Test {
 protected:
  // Several tests override the locale, which would otherwise carry over into the next test.
  void TearDown() override { platform::Locale::setOverride(""); }

  // Each call opens the same file with a new object, so what it returns comes from the file and
  // not from an earlier object's memory.
  std::shared_ptr<platform::Preferences> preferences() {
    return std::make_shared<platform::Preferences>(dir_ / "prefs.json");
  }
  // Without facts the device has no model, platform or version and falls back to "UNKNOWN".
  std::shared_ptr<ZORDeviceUtil> device(ZORDeviceUtil::SystemFacts facts = {}) {
    return std::make_shared<ZORDeviceUtil>(preferences(), std::move(facts));
  }

  testsupport::TempDir dir_;
};

class FixedToken : public CMIOAuthHelper {
 public:
  std::optional<std::string> accessToken() override { return "t"; }
};

}  // namespace

TEST_F(DeviceUtilTest, IdsAreMadeOnceStoredAndReusedByLaterRuns) {
  auto first = device();
  std::string customer = first->customerID();
  std::string session = first->sessionID();
  // Nine digits for the customer; three, seven and seven digits for the session.
  EXPECT_TRUE(std::regex_match(customer, std::regex("[0-9]{9}"))) << customer;
  EXPECT_TRUE(std::regex_match(session, std::regex("[0-9]{3}-[0-9]{7}-[0-9]{7}"))) << session;
  EXPECT_EQ(first->customerID(), customer);

  // A later run reads the stored file afresh.
  auto later = device();
  EXPECT_EQ(later->customerID(), customer);
  EXPECT_EQ(later->sessionID(), session);
  EXPECT_EQ(preferences()->stringForKey("ZORCustomerID"), customer);
  EXPECT_EQ(preferences()->stringForKey("ZORSessionID"), session);
}

TEST_F(DeviceUtilTest, ConcurrentFirstReadsAgreeOnOneId) {
  for (int round = 0; round < 10; ++round) {
    auto shared = preferences();
    // The store is shared by all rounds' objects through one file, so the ids must be removed for
    // each round to begin with a first read.
    shared->removeObjectForKey("ZORCustomerID");
    shared->removeObjectForKey("ZORSessionID");
    // Two objects over one store, as two pipelines of one engine, and several threads each.
    auto a = std::make_shared<ZORDeviceUtil>(shared, ZORDeviceUtil::SystemFacts{});
    auto b = std::make_shared<ZORDeviceUtil>(shared, ZORDeviceUtil::SystemFacts{});
    // Sized beforehand, so each thread writes to its own element and no lock is needed.
    std::vector<std::string> customers(8);
    std::vector<std::string> sessions(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        auto& device = i % 2 ? a : b;
        // One id is asked for through the map and the other directly, so both ways in compete for
        // the first creation.
        customers[i] = device->deviceInfoMap()["CustomerId"];
        sessions[i] = device->sessionID();
      });
    }
    for (auto& thread : threads) thread.join();
    // A set of size 1 means that all eight threads saw the same id.
    EXPECT_EQ(std::set<std::string>(customers.begin(), customers.end()).size(), 1u);
    EXPECT_EQ(std::set<std::string>(sessions.begin(), sessions.end()).size(), 1u);
    EXPECT_EQ(shared->stringForKey("ZORCustomerID"), customers[0]);
  }
}

TEST_F(DeviceUtilTest, DeviceInfoMapHoldsTheTenPairs) {
  platform::Locale::setOverride("de_AT");
  // The facts are given in the order model, platform, software version.
  auto util = device({"Box", "Linux", "8.4"});
  util->setDeviceType("T");
  std::map<std::string, std::string> map = util->deviceInfoMap();
  EXPECT_EQ(map.size(), 10u);
  EXPECT_EQ(map["model"], "Box");
  EXPECT_EQ(map["platform"], "Linux");
  EXPECT_EQ(map["softwareVersion"], "8.4");
  EXPECT_EQ(map["countryOfResidence"], "AT");
  EXPECT_EQ(map["MarketplaceID"], "UNKNOWN");
  EXPECT_EQ(map["deviceLanguage"], "de");
  EXPECT_EQ(map["REMOTE_ADDR"], "10.0.0.1");
  // The device type and the version sit in fixed places between colons. Without a type its place
  // stays empty, which leaves nine colons in a row before the version.
  EXPECT_EQ(map["HTTP_USER_AGENT"], "::::::T:::8.4");
  EXPECT_EQ(map["CustomerId"], util->customerID());
  EXPECT_EQ(map["Session"], util->sessionID());
}

TEST_F(DeviceUtilTest, FallbacksAndSetValues) {
  platform::Locale::setOverride("fr");  // no country
  auto util = device();
  // A locale without a country gives the fallback until a country is set by hand.
  EXPECT_EQ(util->countryOfResidence(), "UNKNOWN");
  EXPECT_EQ(util->model(), "UNKNOWN");
  EXPECT_EQ(util->platform(), "UNKNOWN");
  EXPECT_EQ(util->softwareVersion(), "UNKNOWN");
  EXPECT_EQ(util->userAgent(), ":::::::::UNKNOWN");
  util->setCountryOfResidence("SE");
  util->setPreferredMarketplace("M1");
  EXPECT_EQ(util->countryOfResidence(), "SE");
  EXPECT_EQ(util->deviceInfoMap()["MarketplaceID"], "M1");
}

TEST_F(DeviceUtilTest, StaticCredentialFollowsTheDeviceType) {
  auto util = device();
  EXPECT_FALSE(util->staticCredential());
  util->setDeviceType("A");
  util->setDeviceType("B");
  // The credential is the device type set last, and there is none before the first.
  EXPECT_EQ(util->staticCredential(), "B");
  EXPECT_EQ(util->deviceType(), "B");
}

TEST_F(DeviceUtilTest, CredentialHoldersAreWeak) {
  auto util = device();
  auto helper = std::make_shared<FixedToken>();
  util->setOAuthHelper(helper);
  ASSERT_TRUE(util->oAuthHelper());
  EXPECT_EQ(util->oAuthHelper()->accessToken(), "t");
  // Drops the last owner. The device does not keep the helper alive, so the caller must hold it as
  // long as it is needed.
  helper.reset();
  EXPECT_FALSE(util->oAuthHelper());
  EXPECT_FALSE(util->requestSigner());
}

// This machine's facts reach the device map instead of the "UNKNOWN" fallbacks.
TEST_F(DeviceUtilTest, TheMachinesFactsFillTheDeviceMap) {
  ZORDeviceUtil::SystemFacts facts = ZORDeviceUtil::currentSystemFacts();
  // The values are dereferenced below, so the test has to stop if one is absent.
  ASSERT_TRUE(facts.platform && facts.model && facts.softwareVersion);
  std::map<std::string, std::string> map = device(facts)->deviceInfoMap();
  for (const char* key : {"platform", "model", "softwareVersion"}) {
    // Indexing a map with a missing key inserts an empty string, so this check also catches a key
    // that is not there.
    EXPECT_FALSE(map[key].empty()) << key;
    EXPECT_NE(map[key], "UNKNOWN") << key;
  }
  EXPECT_EQ(map["platform"], *facts.platform);
  EXPECT_EQ(map["softwareVersion"], *facts.softwareVersion);
}
