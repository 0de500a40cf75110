// The what's-new text and the help questions: which copy is shown, and which replies are cached.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/service/ZubHelpQuestionsCache.h"
#include "app/service/ZubJsonCache.h"
#include "app/service/ZubWhatsNewCache.h"
#include "platform/AtomicFile.h"
#include "platform/Locale.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "support/TempDir.h"

namespace {

using nlohmann::json;

// The caches keep their state outside the test: the locale override, the preferences and the
// JSONCache folder belong to the whole process. SetUp() therefore clears what an earlier test may
// have left. Files made with file() lie in a temporary directory and stand in for either copy of a
// document.
class DocumentCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    // The locale is part of the cache file's name, so it is fixed before any path is asked for.
    platform::Locale::setOverride("en_US");
    std::error_code ignored;
    // Removes whatever has this name, folder or plain file, since one of the tests puts a file in
    // its place. Errors are ignored.
    std::filesystem::remove_all(platform::Paths::cachesDirectory() / "JSONCache", ignored);
    auto defaults = platform::Preferences::standard();
    for (const char* key : {ZubWhatsNewCache::kVersionKey, ZubWhatsNewCache::kShowAtLaunchKey,
                            ZubHelpQuestionsCache::kVersionKey}) {
      defaults->removeObjectForKey(key);
    }
  }
  void TearDown() override { platform::Locale::setOverride(""); }

  // Writes `text` to a file of the temporary directory (nothing for no text) and returns its path.
  std::filesystem::path file(const std::string& name, const std::optional<std::string>& text) {
    // With no text an older file of that name stays where it is, so a test that goes through
    // several cases removes it first.
    std::filesystem::path path = dir_ / name;
    if (text) {
      EXPECT_FALSE(platform::AtomicFile::write(path, *text));
    }
    return path;
  }
  static std::optional<json> cachedFile(const std::filesystem::path& path) {
    // A missing file gives no value. A file that is there but is not JSON throws, which fails the
    // test.
    auto text = platform::AtomicFile::read(path);
    if (!text) return std::nullopt;
    return json::parse(*text);
  }
  static platform::Preferences& defaults() { return *platform::Preferences::standard(); }

  testsupport::TempDir dir_;
};

TEST_F(DocumentCacheTest, WhatsNewTextComesFromTheNewerCopyAndTheCacheOnATie) {
  struct Case {
    const char* name;
    std::optional<std::string> builtIn;
    std::optional<std::string> cached;
    std::optional<std::string> expected;
  };
  // The cached copy is used when its version is at least that of the built-in one. A "10" given as
  // a string beats 9, so versions compare as numbers and not as text. An unreadable cache counts
  // as version 0: it loses to 1 but ties with a built-in copy that has no version, and the tie
  // goes to the cache, which has no text to give.
  const Case cases[] = {
      {"no cache: built-in", R"({"version":2,"text":"shipped"})", std::nullopt, "shipped"},
      {"cache newer", R"({"version":2,"text":"shipped"})", R"({"version":3,"text":"cached"})",
       "cached"},
      {"equal versions keep the cache", R"({"version":3,"text":"shipped"})",
       R"({"version":3,"text":"cached"})", "cached"},
      {"built-in newer after an update", R"({"version":4,"text":"shipped"})",
       R"({"version":3,"text":"cached"})", "shipped"},
      {"version as a decimal string", R"({"version":"10","text":"shipped"})",
       R"({"version":9,"text":"cached"})", "shipped"},
      {"unparsable cache counts as 0", R"({"version":1,"text":"shipped"})", "<html>", "shipped"},
      {"unparsable cache against version 0", R"({"text":"shipped"})", "<html>", std::nullopt},
      {"chosen copy without text", R"({"version":1})", std::nullopt, std::nullopt},
      {"text of another kind", R"({"version":1,"text":7})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case that has no cached copy would read the one of the case before.
    std::filesystem::remove(dir_ / "cached.json");
    auto text = ZubWhatsNewCache::whatsNewText(file("builtin.json", c.builtIn),
                                               file("cached.json", c.cached));
    EXPECT_EQ(text, c.expected);
  }
}

TEST_F(DocumentCacheTest, TheShippedWhatsNewDocumentHasText) {
  // SetUp() emptied the cache folder, so these calls can only find the documents that come with
  // the program.
  std::optional<std::string> text = ZubWhatsNewCache::whatsNewText();
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->empty());
  EXPECT_GT(ZubHelpQuestionsCache::categories().size(), 0u);
}

TEST_F(DocumentCacheTest, WhatsNewRepliesAreCachedOnlyWhenNewerAndWithText) {
  struct Case {
    const char* name;
    int64_t storedVersion;
    json reply;
    bool taken;
  };
  // A reply is taken when its version is above the stored one and its text is a string that is not
  // empty. The string "5" is above 4; a reply without a version is not above even a stored 0.
  const Case cases[] = {
      {"first reply", 0, {{"version", 1}, {"text", "new"}, {"showWhatsNew", true}}, true},
      {"same version", 4, {{"version", 4}, {"text", "other"}}, false},
      {"lower version", 4, {{"version", 3}, {"text", "other"}}, false},
      {"higher version", 4, {{"version", "5"}, {"text", "other"}}, true},
      {"empty text", 0, {{"version", 9}, {"text", ""}}, false},
      {"no text", 0, {{"version", 9}}, false},
      {"text not a string", 0, {{"version", 9}, {"text", 12}}, false},
      {"no version", 0, {{"text", "new"}}, false},
      {"not an object", 0, json::array({1, 2}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ZubWhatsNewCache::cachePath());
    defaults().setInteger(c.storedVersion, ZubWhatsNewCache::kVersionKey);
    // Set to true beforehand so that both outcomes can be seen: a refused reply leaves it true,
    // and a reply that is taken but lacks "showWhatsNew" turns it false.
    defaults().setBool(true, ZubWhatsNewCache::kShowAtLaunchKey);

    EXPECT_EQ(ZubWhatsNewCache::takeReply(c.reply), c.taken);

    std::optional<json> cached = cachedFile(ZubWhatsNewCache::cachePath());
    if (c.taken) {
      ASSERT_TRUE(cached);
      EXPECT_EQ(*cached, c.reply);  // the whole reply, every key
      // The preference holds the version as an integer even when the reply gave it as a string, so
      // "5" is stored as 5.
      EXPECT_EQ(defaults().integerForKey(ZubWhatsNewCache::kVersionKey),
                ZubJsonCache::version(c.reply));
      EXPECT_EQ(defaults().boolForKey(ZubWhatsNewCache::kShowAtLaunchKey),
                c.reply.value("showWhatsNew", false));
    } else {
      EXPECT_FALSE(cached);
      EXPECT_EQ(defaults().integerForKey(ZubWhatsNewCache::kVersionKey), c.storedVersion);
      EXPECT_TRUE(defaults().boolForKey(ZubWhatsNewCache::kShowAtLaunchKey));
    }
  }
}

TEST_F(DocumentCacheTest, CachedRepliesReachThePreferencesFile) {
  ASSERT_TRUE(ZubWhatsNewCache::takeReply({{"version", 2}, {"text", "new"}}));
  // A second object reads the file anew and sees only what was written to it. The test does not
  // synchronize, so takeReply() has to have done so.
  platform::Preferences reread(platform::Preferences::standard()->file());
  EXPECT_EQ(reread.integerForKey(ZubWhatsNewCache::kVersionKey), 2);
  EXPECT_FALSE(reread.boolForKey(ZubWhatsNewCache::kShowAtLaunchKey));
}

// A reply whose file cannot be written changes no preference: the version stays, so the same
// reply is taken once the cache can be written again, and what's new is not set to show at
// launch over the old text.
TEST_F(DocumentCacheTest, AReplyWhoseFileCannotBeWrittenChangesNoPreference) {
  // Puts both caches behind one shape, so that each goes through the same failures.
  struct Cache {
    const char* name;
    std::function<bool(const json&)> take;
    std::string versionKey;
    std::filesystem::path path;
    json reply;
  };
  const json categories = json::array({{{"title", "Time"}, {"questions", {"What time is it?"}}}});
  const Cache caches[] = {
      {"what's new",
       &ZubWhatsNewCache::takeReply,
       ZubWhatsNewCache::kVersionKey,
       ZubWhatsNewCache::cachePath(),
       {{"version", 5}, {"text", "new"}, {"showWhatsNew", true}}},
      {"help questions",
       &ZubHelpQuestionsCache::takeReply,
       ZubHelpQuestionsCache::kVersionKey,
       ZubHelpQuestionsCache::cachePath(),
       {{"version", 5}, {"categories", categories}}},
  };
  const std::filesystem::path folder = platform::Paths::cachesDirectory() / "JSONCache";
  struct Failure {
    const char* name;
    std::function<void(const std::filesystem::path& file)> make;
  };
  // In the first failure a plain file has the folder's name, so nothing can be created below it.
  // In the second the folder is fine, but a directory with something in it has the cache file's
  // name and cannot be replaced by a file.
  const Failure failures[] = {
      {"the cache folder is a file",
       [&](const std::filesystem::path&) {
         ASSERT_FALSE(platform::AtomicFile::write(folder, "not a folder"));
       }},
      {"the file cannot be replaced",
       [&](const std::filesystem::path& file) {
         std::filesystem::create_directories(file / "in the way");
       }},
  };
  for (const Cache& c : caches) {
    for (const Failure& failure : failures) {
      SCOPED_TRACE(std::string(c.name) + ", " + failure.name);
      // Clears whatever the previous failure put there, file or folder.
      std::filesystem::remove_all(folder);
      // The stored 2 is below the 5 of both replies, so the version is no reason to refuse them
      // and only the failed write can be.
      defaults().setInteger(2, c.versionKey);
      defaults().setBool(false, ZubWhatsNewCache::kShowAtLaunchKey);
      // Brings the starting values into the file first, so that the fresh read below finds 2
      // unless the failed call wrote something.
      ASSERT_FALSE(defaults().synchronize());
      failure.make(c.path);

      EXPECT_FALSE(c.take(c.reply));
      EXPECT_EQ(defaults().integerForKey(c.versionKey), 2);
      EXPECT_FALSE(defaults().boolForKey(ZubWhatsNewCache::kShowAtLaunchKey));
      platform::Preferences reread(platform::Preferences::standard()->file());
      EXPECT_EQ(reread.integerForKey(c.versionKey), 2) << "nothing new reached the file";

      // Once the cache can be written, the same reply is written and taken.
      std::filesystem::remove_all(folder);
      // This works only because the version stayed at 2. Had the failed attempt stored 5, the same
      // reply would no longer be newer and its text would not be cached.
      EXPECT_TRUE(c.take(c.reply));
      EXPECT_EQ(cachedFile(c.path), c.reply);
      EXPECT_EQ(defaults().integerForKey(c.versionKey), 5);
    }
  }
}

TEST_F(DocumentCacheTest, EachLocaleHasItsOwnFileAndAllShareOneVersion) {
  EXPECT_EQ(ZubWhatsNewCache::cachePath(),
            platform::Paths::cachesDirectory() / "JSONCache" / "whatsnew.en_US.json");
  EXPECT_EQ(ZubHelpQuestionsCache::cachePath(),
            platform::Paths::cachesDirectory() / "JSONCache" / "questions.en_US.json");

  // The version has to be at least that of the shipped document, or the shipped text would be
  // shown in place of this one.
  ASSERT_TRUE(ZubWhatsNewCache::takeReply({{"version", 100}, {"text", "english"}}));
  EXPECT_EQ(ZubWhatsNewCache::whatsNewText(), "english");

  platform::Locale::setOverride("de_DE");
  EXPECT_EQ(ZubWhatsNewCache::cachePath().filename(), "whatsnew.de_DE.json");
  // No file for the new locale: the shipped text, and the same version is not cached again.
  EXPECT_NE(ZubWhatsNewCache::whatsNewText(), "english");
  // The version is stored once for all locales, so after the English 100 a German reply of 100 is
  // not newer, although no German file exists. It takes 101 to write one.
  EXPECT_FALSE(ZubWhatsNewCache::takeReply({{"version", 100}, {"text", "deutsch"}}));
  EXPECT_TRUE(ZubWhatsNewCache::takeReply({{"version", 101}, {"text", "deutsch"}}));
  EXPECT_EQ(ZubWhatsNewCache::whatsNewText(), "deutsch");
  EXPECT_TRUE(std::filesystem::exists(platform::Paths::cachesDirectory() / "JSONCache" /
                                      "whatsnew.en_US.json"));
}

TEST_F(DocumentCacheTest, HelpCategoriesComeFromTheNewerCopy) {
  const std::string shipped3 = R"({"version":3,"categories":[{"title":"shipped"}]})";
  const std::string shipped4 = R"({"version":4,"categories":[{"title":"shipped"}]})";
  const std::string cached3 = R"({"version":3,"categories":[{"title":"cached"}]})";
  struct Case {
    const char* name;
    std::optional<std::string> builtIn;
    std::optional<std::string> cached;
    std::string expectedTitle;  // empty: no categories
  };
  // The rule is the same as for the what's-new text, with a tie going to the cache. Where the
  // chosen copy has no usable list the result is an empty array, not null, so callers can go
  // through it without asking first.
  const Case cases[] = {
      {"no cache", shipped3, std::nullopt, "shipped"},
      {"equal versions: cache", shipped3, cached3, "cached"},
      {"shipped newer", shipped4, cached3, "shipped"},
      {"unparsable cache", shipped3, "{", "shipped"},
      {"categories not an array", R"({"version":1,"categories":{}})", std::nullopt, ""},
      {"shipped copy unreadable", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed because one case has neither, and file() would leave those of the
    // case before.
    std::filesystem::remove(dir_ / "cached.json");
    std::filesystem::remove(dir_ / "builtin.json");
    json categories = ZubHelpQuestionsCache::categories(file("builtin.json", c.builtIn),
                                                        file("cached.json", c.cached));
    ASSERT_TRUE(categories.is_array());
    if (c.expectedTitle.empty()) {
      EXPECT_TRUE(categories.empty());
    } else {
      ASSERT_EQ(categories.size(), 1u);
      EXPECT_EQ(categories[0]["title"], c.expectedTitle);
    }
  }
}

TEST_F(DocumentCacheTest, HelpRepliesAreCachedOnlyWithCategoriesAndANewerVersion) {
  // The second category has no questions, and the reply is still accepted: the list must not be
  // empty, but its entries need not be complete.
  const json two = json::array({{{"title", "a"}, {"questions", {"q1"}}}, {{"title", "b"}}});
  struct Case {
    const char* name;
    int64_t storedVersion;
    json reply;
    bool taken;
  };
  const Case cases[] = {
      {"first reply", 0, {{"version", 1}, {"categories", two}, {"extra", "kept"}}, true},
      {"same version", 2, {{"version", 2}, {"categories", two}}, false},
      {"empty categories", 0, {{"version", 7}, {"categories", json::array()}}, false},
      {"no categories", 0, {{"version", 7}}, false},
      {"categories not an array", 0, {{"version", 7}, {"categories", "x"}}, false},
      {"version as a string", 2, {{"version", "3"}, {"categories", two}}, true},
      {"not an object", 0, json::array({two}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ZubHelpQuestionsCache::cachePath());
    defaults().setInteger(c.storedVersion, ZubHelpQuestionsCache::kVersionKey);
    EXPECT_EQ(ZubHelpQuestionsCache::takeReply(c.reply), c.taken);
    std::optional<json> cached = cachedFile(ZubHelpQuestionsCache::cachePath());
    EXPECT_EQ(cached.has_value(), c.taken);
    if (cached) {
      // The reply is kept whole, with keys the cache itself does not use, such as "extra" in the
      // first case.
      EXPECT_EQ(*cached, c.reply);
    }
    // A refused reply must leave the stored version alone, or a later good reply with that version
    // would be turned away.
    EXPECT_EQ(defaults().integerForKey(ZubHelpQuestionsCache::kVersionKey),
              c.taken ? ZubJsonCache::version(c.reply) : c.storedVersion);
  }
}

TEST_F(DocumentCacheTest, AReplyNewerThanTheCacheButOlderThanTheShippedCopyIsWrittenYetNotShown) {
  std::filesystem::path builtIn =
      file("builtin.json", R"({"version":5,"categories":[{"title":"shipped"}]})");
  // takeReply() compares with the stored version only, which SetUp() removed, so 2 is new enough
  // to be written. The shipped copy plays no part until the categories are read, where its 5 beats
  // the cached 2.
  ASSERT_TRUE(ZubHelpQuestionsCache::takeReply(
      {{"version", 2}, {"categories", json::array({{{"title", "cached"}}})}}));
  json categories = ZubHelpQuestionsCache::categories(builtIn, ZubHelpQuestionsCache::cachePath());
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0]["title"], "shipped");
}

}  // namespace
