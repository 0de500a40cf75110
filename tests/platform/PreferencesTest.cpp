/*
 * Exercises a preference store that keeps values in memory and writes them to one JSON file on
 * synchronize() or, for unsaved changes, when it is destroyed. Several tests therefore put the
 * first store in its own scope and open a second on the same path to see what reached the disk.
 * Content that can be read but is not a JSON object is moved aside and the store starts empty; a
 * file that cannot be read at all makes it refuse to write, so the old content survives.
 */
#include "platform/Preferences.h"

#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "support/TempDir.h"

namespace platform {
namespace {

using nlohmann::json;

class PreferencesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this, so TearDown has to take it out before the fixture is destroyed. It
    // keeps errors and worse only, for the tests that look at them.
    Log::setSink([this](LogLevel level, std::string_view message) {
      if (level >= LogLevel::Error) errors_.emplace_back(message);
    });
  }
  void TearDown() override {
    Log::setSink(nullptr);
    Clock::setCurrent(nullptr);
  }

  std::filesystem::path file() const { return dir_ / "prefs.json"; }

  void writeRaw(const std::string& text) {
    std::ofstream out(file(), std::ios::binary);
    out << text;
  }

  std::vector<std::filesystem::path> filesInDir() const {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

  testsupport::TempDir dir_;
  std::vector<std::string> errors_;
};

TEST_F(PreferencesTest, ValuesRoundTripThroughTheFile) {
  {
    Preferences prefs(file());
    prefs.setObject("text", "s");
    prefs.setBool(true, "b");
    prefs.setInteger(-42, "i");
    prefs.setDouble(2.5, "d");
    prefs.setObject(json{{"k", "v"}, {"n", 1}}, "dict");
    prefs.setObject("gone", "removed");
    // Set and removed before the first write, so the key must not reach the file.
    prefs.removeObjectForKey("removed");
    EXPECT_EQ(prefs.synchronize(), std::nullopt);
  }
  Preferences again(file());
  EXPECT_EQ(again.stringForKey("s"), "text");
  EXPECT_TRUE(again.boolForKey("b"));
  EXPECT_EQ(again.integerForKey("i"), -42);
  EXPECT_EQ(again.doubleForKey("d"), 2.5);
  EXPECT_EQ(again.dictionaryForKey("dict"), (json{{"k", "v"}, {"n", 1}}));
  EXPECT_EQ(again.objectForKey("removed"), std::nullopt);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PreferencesTest, LenientReadsAcrossKinds) {
  Preferences prefs(file());
  prefs.setObject(15000, "timeoutNumber");
  prefs.setObject("15000", "timeoutText");
  prefs.setObject("12 seconds", "messy");
  prefs.setDouble(0.5, "half");
  prefs.setBool(true, "flag");
  prefs.setObject(json{{"k", 1}}, "dict");

  EXPECT_EQ(prefs.stringForKey("timeoutNumber"), "15000");  // a number read as text
  EXPECT_EQ(prefs.stringForKey("half"), "0.5");
  EXPECT_EQ(prefs.stringForKey("flag"), "1");
  EXPECT_EQ(prefs.stringForKey("dict"), std::nullopt);
  EXPECT_EQ(prefs.stringForKey("missing"), std::nullopt);

  EXPECT_EQ(prefs.integerForKey("timeoutText"), 15000);
  // Text is read up to where the number ends, so "12 seconds" gives 12; 0.5 loses its fraction and
  // gives 0, and a dictionary or a missing key gives 0 as well.
  EXPECT_EQ(prefs.integerForKey("messy"), 12);
  EXPECT_EQ(prefs.integerForKey("half"), 0);
  EXPECT_EQ(prefs.integerForKey("dict"), 0);
  EXPECT_EQ(prefs.integerForKey("missing"), 0);
  EXPECT_EQ(prefs.doubleForKey("timeoutText"), 15000.0);

  EXPECT_TRUE(prefs.boolForKey("timeoutNumber"));
  EXPECT_FALSE(prefs.boolForKey("missing"));
  EXPECT_EQ(prefs.dictionaryForKey("timeoutText"), std::nullopt);

  // A refused value leaves the old one in place, so 0.5 is still there.
  prefs.setDouble(std::numeric_limits<double>::infinity(), "half");  // refused, JSON has no form
  EXPECT_EQ(prefs.doubleForKey("half"), 0.5);

  prefs.setObject(nullptr, "flag");  // null removes
  EXPECT_EQ(prefs.objectForKey("flag"), std::nullopt);
}

TEST_F(PreferencesTest, UnsavedChangesAreWrittenWhenTheStoreGoes) {
  {
    Preferences prefs(file());
    prefs.setInteger(7, "n");
    EXPECT_FALSE(std::filesystem::exists(file()));  // nothing written before synchronize
  }
  EXPECT_EQ(Preferences(file()).integerForKey("n"), 7);
}

TEST_F(PreferencesTest, FileIsReplacedAtomicallyAndPrivately) {
  Preferences prefs(file());
  prefs.setObject("v", "k");
  ASSERT_EQ(prefs.synchronize(), std::nullopt);
  struct stat info {};
  ASSERT_EQ(stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(filesInDir(), std::vector<std::filesystem::path>{"prefs.json"});  // no temporaries
}

TEST_F(PreferencesTest, DamagedFileIsMovedAsideAndReported) {
  auto clock = std::make_shared<VirtualClock>(1'700'000'000'000);  // 2023-11-14 22:13:20 UTC
  Clock::setCurrent(clock);
  // Four kinds of damage: a syntax error, valid JSON that is an array or a string where an object
  // is needed, and bytes that are not UTF-8.
  for (const std::string& damaged : {std::string("{not json"), std::string("[1,2]"),
                                     std::string("\"text\""), std::string("\xff\xfe", 2)}) {
    SCOPED_TRACE(damaged);
    writeRaw(damaged);
    errors_.clear();
    Preferences prefs(file());
    EXPECT_EQ(prefs.objectForKey("anything"), std::nullopt);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("damaged"), std::string::npos) << errors_[0];

    // The name takes its time from the virtual clock, in UTC, so it is known in advance.
    std::filesystem::path aside = dir_ / "prefs.json.damaged-20231114-221320";
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(*AtomicFile::read(aside), damaged);
    EXPECT_FALSE(std::filesystem::exists(file()));

    prefs.setObject("fresh", "k");
    EXPECT_EQ(prefs.synchronize(), std::nullopt);
    EXPECT_EQ(Preferences(file()).stringForKey("k"), "fresh");
    // The clock still shows the same second in the next round, which would find this name taken
    // and get a numbered one.
    std::filesystem::remove(aside);
  }
}

TEST_F(PreferencesTest, ASecondDamagedFileInTheSameSecondGetsItsOwnName) {
  Clock::setCurrent(std::make_shared<VirtualClock>(0));
  writeRaw("{");
  { Preferences first(file()); }
  // The first store moved its file away, so this one is new; the clock is still at 0, the names
  // collide and the second gets "-2".
  writeRaw("{{");
  { Preferences second(file()); }
  EXPECT_EQ(*AtomicFile::read(dir_ / "prefs.json.damaged-19700101-000000"), "{");
  EXPECT_EQ(*AtomicFile::read(dir_ / "prefs.json.damaged-19700101-000000-2"), "{{");
}

TEST_F(PreferencesTest, UnreadableFileIsNeverOverwritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  writeRaw(R"({"k":"keep"})");
  std::filesystem::permissions(file(), std::filesystem::perms::none);
  {
    Preferences prefs(file());
    // There is a change to save, so both the call below and the destructor at the end of the scope
    // have a reason to write, and both must refuse.
    prefs.setObject("other", "k");
    EXPECT_NE(prefs.synchronize(), std::nullopt);
  }
  std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
  EXPECT_EQ(Preferences(file()).stringForKey("k"), "keep");
}

TEST_F(PreferencesTest, StoreThatCannotReadItsFileRefusesToWrite) {
  std::filesystem::create_directory(file());  // a directory where the file should be
  // The entry inside shows afterwards that the directory was neither replaced nor emptied.
  std::filesystem::create_directory(file() / "inside");
  {
    Preferences prefs(file());
    prefs.setObject("v", "k");
    EXPECT_NE(prefs.synchronize(), std::nullopt);
  }
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
  EXPECT_FALSE(errors_.empty());
}

TEST_F(PreferencesTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kKeys = 100;
  {
    Preferences prefs(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&prefs, t] {
        for (int k = 0; k < kKeys; ++k) {
          std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
          prefs.setInteger(k, key);
          EXPECT_EQ(prefs.integerForKey(key), k);
          // True for k = 0, 25, 50 and 75, so each of the 8 threads saves four times while others
          // may still be changing values.
          if (k % 25 == 0) {
            EXPECT_EQ(prefs.synchronize(), std::nullopt);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(prefs.synchronize(), std::nullopt);
  }
  // Read from disk, where all 800 keys must have arrived, whichever thread's save came last.
  Preferences reloaded(file());
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(reloaded.integerForKey("t" + std::to_string(t) + "k" + std::to_string(k)), k);
    }
  }
}

TEST_F(PreferencesTest, StandardStoreLivesUnderTheDataRoot) {
  auto prefs = Preferences::standard();
  // Both calls give the same shared object, so its users see one another's changes.
  EXPECT_EQ(prefs, Preferences::standard());
  EXPECT_EQ(prefs->file().filename(), "zub.json");
  prefs->setObject("x", "standardTestKey");
  EXPECT_EQ(prefs->synchronize(), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(prefs->file()));
  // This store is not opened on the fixture's own file, so the key is taken out again and the
  // removal saved.
  prefs->removeObjectForKey("standardTestKey");
  prefs->synchronize();
}

}  // namespace
}  // namespace platform
