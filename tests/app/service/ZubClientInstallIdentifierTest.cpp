/*
 * Checks how an installation gets its identifier: the first call on a keychain creates and stores
 * an upper-case UUID-shaped string, and later or simultaneous calls return that same string. Each
 * test has its own keychain in a temporary directory and passes a callback that counts creations.
 */
#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/service/ZubClient.h"
#include "platform/Keychain.h"
#include "support/TempDir.h"

namespace {

class InstallIdentifierTest : public testing::Test {
 protected:
  testsupport::TempDir directory_;
  platform::Keychain keychain_{directory_.path() / "keychain.json"};
  // Atomic because the callback may run on any of the threads in the concurrent test.
  std::atomic<int> created_{0};
  std::function<void()> count_ = [this] { ++created_; };
};

TEST_F(InstallIdentifierTest, MadeOnceAndKeptInTheKeychain) {
  std::string first = ZubClient::installIdentifier(keychain_, count_);
  EXPECT_TRUE(std::regex_match(
      first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  EXPECT_EQ(ZubClient::installIdentifier(keychain_, count_), first);
  EXPECT_EQ(created_, 1);
  auto item = keychain_.find("ZubInstallIdentifier");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->account, "ZUB_IDENTIFIER");
  EXPECT_EQ(item->data, first);
}

TEST_F(InstallIdentifierTest, EmptyValueIsReplaced) {
  ASSERT_FALSE(keychain_.setData("ZubInstallIdentifier", ""));
  std::string made = ZubClient::installIdentifier(keychain_, count_);
  // 32 hex digits and four hyphens.
  EXPECT_EQ(made.size(), 36u);
  EXPECT_EQ(created_, 1);
}

TEST_F(InstallIdentifierTest, ConcurrentFirstCallsAgreeAndCreateOnce) {
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element, so the vector needs no lock.
    threads.emplace_back([&, i] { seen[i] = ZubClient::installIdentifier(keychain_, count_); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(created_, 1);
}

}  // namespace
