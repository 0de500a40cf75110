/*
 * Checks how raw POSIX locale strings are normalised and which source the current locale is taken
 * from. The first test passes literal strings straight to the constructor; the second sets
 * environment variables and the static override, and reads the result through current(). Both of
 * those are process-wide, so the second test runs in a fixture that saves and clears the variables
 * first and restores them afterwards.
 */
#include "platform/Locale.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(LocaleTest, NormalisesEnvironmentForms) {
  struct Case {
    const char* raw;
    const char* identifier;
    const char* language;
    const char* country;
  };
  // A bad language part discards the whole string, so "12_US" becomes en_US, while a bad country
  // part is dropped alone, so "en_U$" keeps "en".
  const Case cases[] = {
      {"en_US.UTF-8", "en_US", "en", "US"},
      {"de_DE@euro", "de_DE", "de", "DE"},
      {"de_DE.ISO-8859-15@euro", "de_DE", "de", "DE"},
      {"C", "en_US", "en", "US"},
      {"POSIX", "en_US", "en", "US"},
      {"C.UTF-8", "en_US", "en", "US"},
      {"", "en_US", "en", "US"},
      {"fr", "fr", "fr", ""},
      {"pt_BR", "pt_BR", "pt", "BR"},
      {"en-gb", "en_GB", "en", "GB"},
      {"EN_us", "en_US", "en", "US"},
      {"zh_Hant_TW", "zh_Hant_TW", "zh", "TW"},
      {"es_419", "es_419", "es", "419"},
      {"sr_RS@latin", "sr_RS", "sr", "RS"},
      {"x", "en_US", "en", "US"},
      {"12_US", "en_US", "en", "US"},
      {"en_U$", "en", "en", ""},
  };
  for (const Case& c : cases) {
    Locale locale(c.raw);
    EXPECT_EQ(locale.identifier(), c.identifier) << c.raw;
    EXPECT_EQ(locale.languageCode(), c.language) << c.raw;
    EXPECT_EQ(locale.countryCode(), c.country) << c.raw;
  }
}

class LocaleEnvironmentTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    // saved_ was filled in kNames order, so index i pairs each value with its variable; one that
    // was unset is unset again, not set to empty.
    for (size_t i = 0; i < 3; ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
    // The override is static, so one left behind would reach later tests.
    Locale::setOverride("");
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleEnvironmentTest, FirstNonEmptyVariableWinsAndOverrideBeatsAll) {
  EXPECT_EQ(Locale::current().identifier(), "en_US");
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(Locale::current().identifier(), "fr_FR");
  setenv("LC_MESSAGES", "de_AT", 1);
  EXPECT_EQ(Locale::current().identifier(), "de_AT");
  setenv("LC_ALL", "", 1);  // empty counts as unset
  EXPECT_EQ(Locale::current().identifier(), "de_AT");
  setenv("LC_ALL", "it_IT@euro", 1);
  EXPECT_EQ(Locale::current().identifier(), "it_IT");
  Locale::setOverride("ja_JP.eucJP");
  EXPECT_EQ(Locale::current().identifier(), "ja_JP");
  Locale::setOverride("");
  EXPECT_EQ(Locale::current().identifier(), "it_IT");
}

}  // namespace
}  // namespace platform
