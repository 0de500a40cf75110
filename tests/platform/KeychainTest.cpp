/*
 * Exercises a file-backed store of items, each with an identifier, an account and data, against a
 * temporary directory. Changes return an optional error, so nullopt means success, and find
 * returns nullopt when there is no item. Several tests open a second Keychain on the same path to
 * show that the file, not the object, holds the state. The fixture routes error-level log lines
 * into a list, which lets tests check both that faults are logged and that normal use stays quiet.
 */
#include "platform/Keychain.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Log.h"
#include "support/TempDir.h"

namespace platform {
namespace {

class KeychainTest : public testing::Test {
 protected:
  void SetUp() override {
    Log::setSink([this](LogLevel level, std::string_view message) {
      if (level >= LogLevel::Error) logged_.emplace_back(message);
    });
  }
  // The sink holds a pointer to this fixture, so it must be removed before the fixture is
  // destroyed.
  void TearDown() override { Log::setSink(nullptr); }

  std::filesystem::path file() const { return dir_ / "keychain.json"; }

  // Gives 0 when the file cannot be read, so a missing file fails the 0600 checks. The mask 07777
  // also covers the set-id and sticky bits, which must be clear too.
  unsigned mode() const {
    struct stat info {};
    if (stat(file().c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
  }

  testsupport::TempDir dir_;
  std::vector<std::string> logged_;
};

TEST_F(KeychainTest, ItemsRoundTripInAPrivateFile) {
  Keychain keychain(file());
  EXPECT_EQ(keychain.find("ZubInstallIdentifier"), std::nullopt);
  EXPECT_EQ(keychain.setAccount("ZubInstallIdentifier", "ZUB_IDENTIFIER"), std::nullopt);
  EXPECT_EQ(mode(), 0600u);
  // The length is given because the data holds a NUL, where a C string would stop after "id"; the
  // \xff makes it invalid UTF-8 as well. Both must survive storage in a JSON file.
  std::string secret("id\0\xff-bytes", 10);
  EXPECT_EQ(keychain.setData("ZubInstallIdentifier", secret), std::nullopt);
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(keychain.setData("other", "x"), std::nullopt);

  Keychain reopened(file());
  std::optional<KeychainItem> item = reopened.find("ZubInstallIdentifier");
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->account, "ZUB_IDENTIFIER");
  EXPECT_EQ(item->data, secret);
  EXPECT_EQ(reopened.find("other")->data, "x");
  // Setting data alone creates the item with an empty account.
  EXPECT_EQ(reopened.find("other")->account, "");

  EXPECT_EQ(reopened.remove("other"), std::nullopt);
  EXPECT_EQ(keychain.find("other"), std::nullopt);  // the first store sees the change
  // Removing an absent item counts as success.
  EXPECT_EQ(reopened.remove("never there"), std::nullopt);
  EXPECT_TRUE(logged_.empty());
}

TEST_F(KeychainTest, ModeStaysPrivateEvenWhenTheOldFileWasNot) {
  Keychain keychain(file());
  ASSERT_EQ(keychain.setData("a", "1"), std::nullopt);
  // Opens the file to everyone, so the next write has to bring the mode back from 0777 to 0600
  // rather than keep it.
  std::filesystem::permissions(file(), std::filesystem::perms::all);
  ASSERT_EQ(keychain.setData("a", "2"), std::nullopt);
  EXPECT_EQ(mode(), 0600u);
}

TEST_F(KeychainTest, SecretsNeverReachTheLog) {
  Log::setLevel(LogLevel::Verbose);
  std::vector<std::string> all;
  // Replaces the fixture's sink, which would drop everything below error level.
  Log::setSink([&all](LogLevel, std::string_view message) { all.emplace_back(message); });
  Keychain keychain(file());
  keychain.setData("id", "TOPSECRET");
  keychain.find("id");
  { std::ofstream(file()) << "garbage TOPSECRET"; }
  // Now the file does not parse, the path where an error message could most easily quote the
  // content.
  keychain.find("id");
  // TearDown resets only the sink, so the level is set back here.
  Log::setLevel(LogLevel::Error);
  for (const std::string& line : all) EXPECT_EQ(line.find("TOPSECRET"), std::string::npos) << line;
}

TEST_F(KeychainTest, DamagedFileIsMovedAsideAndTheStoreStartsAgain) {
  // Four kinds of damage: cut-off JSON, a wrong top-level type, data that cannot be decoded and an
  // item with no identifier.
  const char* damaged[] = {"{", "[]", R"({"items":[{"identifier":"a","data":"%%%"}]})",
                           R"({"items":[{"account":"no identifier","data":""}]})"};
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    // Earlier rounds leave a moved file and a new store behind; without this the file count below
    // would be wrong.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(entry.path());
    }
    { std::ofstream(file()) << text; }
    logged_.clear();
    Keychain keychain(file());
    // The third sample does name "a", yet it is not found: one bad item discards the whole file.
    EXPECT_EQ(keychain.find("a"), std::nullopt);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("moved to"), std::string::npos);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      ++files;
      EXPECT_NE(entry.path().filename().string().find("keychain.json.damaged-"), std::string::npos);
    }
    // Exactly one file, under the damaged name, shows that the original was moved, not copied, and
    // that reading alone creates no new store.
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(keychain.setData("a", "new"), std::nullopt);
    EXPECT_EQ(keychain.find("a")->data, "new");
  }
}

TEST_F(KeychainTest, ConcurrentChangesAreAllKept) {
  // One object shared by four threads, 80 items in all. If two changes overlapped, the later write
  // could drop the other's item.
  Keychain keychain(file());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&keychain, t] {
      for (int k = 0; k < 20; ++k) {
        std::string id = "item" + std::to_string(t) + "-" + std::to_string(k);
        // The identifier doubles as the data, so a mixed-up item is caught as well as a lost one.
        EXPECT_EQ(keychain.setData(id, id), std::nullopt);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  Keychain reopened(file());
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 20; ++k) {
      std::string id = "item" + std::to_string(t) + "-" + std::to_string(k);
      std::optional<KeychainItem> item = reopened.find(id);
      ASSERT_TRUE(item.has_value()) << id;
      EXPECT_EQ(item->data, id);
    }
  }
}

TEST_F(KeychainTest, WriteFailureIsReported) {
  Keychain keychain(dir_ / "missing-dir-is-made" / "keychain.json");
  EXPECT_EQ(keychain.setData("a", "1"), std::nullopt);
  // A regular file where a directory is needed makes the write below fail, whatever the user's
  // permissions.
  std::ofstream(dir_ / "blocker") << "file";
  Keychain blocked(dir_ / "blocker" / "keychain.json");
  std::optional<Error> error = blocked.setData("a", "1");
  ASSERT_TRUE(error.has_value());
  // Reading from the same unusable path gives no item instead of throwing.
  EXPECT_EQ(blocked.find("a"), std::nullopt);
}

}  // namespace
}  // namespace platform
