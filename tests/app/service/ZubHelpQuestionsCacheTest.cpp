/*
 * Checks how the help questions cache chooses between a shipped and a cached JSON document, and
 * which service replies it declines to keep. The first test writes the files into a temporary
 * directory, asks for the categories and recognises the winner by the title of its first category.
 * The second hands parsed replies straight to takeReply and expects false for each.
 */
#include "app/service/ZubHelpQuestionsCache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // caller reads it.
  std::ofstream(path) << text;
}

// Which copy's categories a panel gets, by the shipped and cached documents.
TEST(ZubHelpQuestionsCacheTest, ThePanelGetsTheNewerUsableCopy) {
  const std::string shipped3 = R"({"version": 3, "categories": [{"title": "shipped"}]})";
  const std::string shipped4 = R"({"version": 4, "categories": [{"title": "shipped"}]})";
  struct Case {
    const char* name;
    std::string shipped;
    std::optional<std::string> cached;
    std::string expected;  // the first title, or "" for no categories
  } cases[] = {
      {"no cached file", shipped3, std::nullopt, "shipped"},
      {"equal versions keep the cache", shipped3,
       R"({"version": 3, "categories": [{"title": "cached"}]})", "cached"},
      {"a newer shipped copy wins", shipped4,
       R"({"version": 3, "categories": [{"title": "cached"}]})", "shipped"},
      {"a cached copy with a string among its categories", shipped3,
       R"({"version": 9, "categories": [{"title": "cached"}, "oops"]})", "shipped"},
      {"a cached copy with a number for a category", shipped3,
       R"({"version": 9, "categories": [7]})", "shipped"},
      {"a shipped copy with wrong elements and no cache", R"({"version": 1, "categories": [[1]]})",
       std::nullopt, ""},
      {"categories that are no array", R"({"version": 1, "categories": {"title": "x"}})",
       std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    writeFile(dir / "questions.json", c.shipped);
    // With nullopt the path still goes to the cache but no file exists there.
    if (c.cached) writeFile(dir / "cached.json", *c.cached);
    nlohmann::json categories =
        ZubHelpQuestionsCache::categories(dir / "questions.json", dir / "cached.json");
    ASSERT_TRUE(categories.is_array());
    // Without a usable copy the result is still an array: categories [[1]] and no cache give [],
    // not null.
    if (c.expected.empty()) {
      EXPECT_TRUE(categories.empty());
    } else {
      ASSERT_FALSE(categories.empty());
      EXPECT_EQ(categories[0]["title"], c.expected);
    }
  }
}

TEST(ZubHelpQuestionsCacheTest, RepliesWithoutUsableCategoriesAreNotCached) {
  // The version, where there is one, is high, so the shape of the categories is what decides.
  const char* replies[] = {
      R"({"version": 99})",
      R"({"version": 99, "categories": []})",
      R"({"version": 99, "categories": [{"title": "a"}, 3]})",
      R"({"version": 99, "categories": ["a"]})",
      R"({"version": 99, "categories": {"title": "a"}})",
      R"([{"title": "a"}])",
  };
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    EXPECT_FALSE(ZubHelpQuestionsCache::takeReply(nlohmann::json::parse(reply)));
  }
}

}  // namespace
