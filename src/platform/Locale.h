#pragma once

#include <string>
#include <string_view>

namespace platform {

// The user's locale, as an identifier of a language and an optional country ("en_US", "de",
// "pt_BR"). The current locale comes from the first non-empty of LC_ALL, LC_MESSAGES and LANG,
// normalised; tests pin it with setOverride. Any thread.
//
//   Locale locale = Locale::current();
//   locale.identifier();    // "en_US"
//   locale.languageCode();  // "en"
//   locale.countryCode();   // "US" ("" when the identifier names no country)
class Locale {
 public:
  static Locale current();
  // Makes current() return `identifier` (normalised); the empty text returns to the environment.
  static void setOverride(std::string_view identifier);

  // "en_US.UTF-8" -> "en_US", "de_DE@euro" -> "de_DE", "en-gb" -> "en_GB", "fr" -> "fr";
  // "C", "POSIX", the empty text and anything that does not start with a language code of 2 to 8
  // letters -> "en_US".
  static std::string normalize(std::string_view raw);

  // Takes `identifier` through normalize().
  explicit Locale(std::string_view identifier);

  const std::string& identifier() const { return identifier_; }
  std::string languageCode() const;
  std::string countryCode() const;

 private:
  std::string identifier_;
};

}  // namespace platform
