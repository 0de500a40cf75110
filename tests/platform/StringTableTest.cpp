/*
 * Loads text tables from JSON files and finds the directory that holds the program's resources.
 * Table tests write their input to a temporary directory, while the shared table is read from the
 * real resources. The directory override is an environment variable, shared by the whole process,
 * so the test that sets it also removes it.
 */
#include "platform/StringTable.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/Resources.h"
#include "support/TempDir.h"

namespace platform {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on file before a
  // caller loads it. Opening also truncates, which lets one path be reused for several cases.
  std::ofstream(path) << text;
}

TEST(StringTableTest, LooksUpTextsAndGivesTheKeyForAMissingOne) {
  testsupport::TempDir dir;
  writeFile(dir / "en.json", R"({"HELLO": "Hello", "EMPTY": ""})");
  auto table = StringTable::load(dir / "en.json");
  ASSERT_TRUE(table) << table.error().toString();
  EXPECT_EQ((*table)->text("HELLO"), "Hello");
  EXPECT_EQ((*table)->text("EMPTY"), "");
  EXPECT_EQ((*table)->text("MISSING_KEY"), "MISSING_KEY");
}

TEST(StringTableTest, BadTablesAreErrors) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{"not JSON", "{\"A\": "},
                                         {"not an object", "[\"A\"]"},
                                         {"a text that is no string", R"({"A": 1})"}}) {
    writeFile(dir / "bad.json", c.text);
    EXPECT_FALSE(StringTable::load(dir / "bad.json")) << c.what;
  }
  EXPECT_FALSE(StringTable::load(dir / "missing.json"));
}

TEST(StringTableTest, TheSharedTableComesFromTheResources) {
  EXPECT_EQ(StringTable::localizedString("BUTTON_OK"), "OK");
  EXPECT_EQ(StringTable::localizedString("NOT_A_KEY"), "NOT_A_KEY");
}

TEST(ResourcesTest, TheOverrideWinsOverTheSourceTree) {
  testsupport::TempDir dir;
  // Must be read before the override is set, since it is the expected fallback when the override
  // names a directory that does not exist.
  std::filesystem::path source = Resources::directory();
  ASSERT_TRUE(std::filesystem::exists(source / "strings" / "en.json")) << source;
  setenv("ZUB_RESOURCES", dir.path().c_str(), 1);
  EXPECT_EQ(Resources::directory(), dir.path());
  EXPECT_EQ(Resources::path("strings/en.json"), dir / "strings/en.json");
  setenv("ZUB_RESOURCES", (dir / "does-not-exist").c_str(), 1);
  EXPECT_EQ(Resources::directory(), source);
  unsetenv("ZUB_RESOURCES");
}

}  // namespace
}  // namespace platform
