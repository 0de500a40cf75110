/*
 * Reduces locale names of several spellings to one form, language first and parts joined by "_",
 * and reads the language and region back out of it. Each Locale is built through normalize, so the
 * accessors can rely on that form. The current locale is worked out anew on each call, from a
 * mutex-guarded override first and the environment after it.
 */
#include "platform/Locale.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {
namespace {

constexpr const char* kDefault = "en_US";

std::mutex gOverrideMutex;
std::string gOverride;

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // With `<=` an empty text still gives one empty part, so parts[0] exists for each caller; "en_"
  // gives "en" and "".
  while (start <= text.size()) {
    size_t end = text.find('_', start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string Locale::normalize(std::string_view raw) {
  // Drop the code set (".UTF-8") and the modifier ("@euro").
  size_t cut = raw.find_first_of(".@");
  // Without a "." or "@" the cut is npos, and substr then takes the whole text.
  std::string text(raw.substr(0, cut));
  for (char& c : text) {
    if (c == '-') c = '_';
  }
  if (text.empty() || text == "C" || text == "POSIX") return kDefault;

  std::vector<std::string> parts = split(text);
  std::string& language = parts[0];
  if (language.size() < 2 || language.size() > 8) return kDefault;
  for (char& c : language) {
    if (!isAlpha(c)) return kDefault;
    c = lower(c);
  }
  // Parts are appended in their given order: "zh-hant-tw" becomes "zh_Hant_TW". Parts of other
  // lengths, such as "419", keep their spelling.
  std::string identifier = language;
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string& part = parts[i];
    if (part.empty()) continue;
    bool alnum = true;
    for (char c : part) alnum = alnum && isAlnum(c);
    if (!alnum) break;  // nothing trustworthy follows
    if (part.size() == 2) {
      for (char& c : part) c = upper(c);  // region: "us" -> "US"
    } else if (part.size() == 4 && isAlpha(part[0])) {
      part[0] = upper(part[0]);  // script: "hant" -> "Hant"
      for (size_t k = 1; k < part.size(); ++k) part[k] = lower(part[k]);
    }
    identifier += "_" + part;
  }
  return identifier;
}

Locale Locale::current() {
  {
    std::lock_guard lock(gOverrideMutex);
    if (!gOverride.empty()) return Locale(gOverride);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to empty text counts as unset. One set to "C" does end the search, and gives
    // the default even if LANG names another locale.
    if (value != nullptr && *value != '\0') return Locale(value);
  }
  return Locale(kDefault);
}

void Locale::setOverride(std::string_view identifier) {
  std::lock_guard lock(gOverrideMutex);
  // Empty text needs its own branch, because normalize would turn it into the default and pin that
  // instead of clearing the override.
  gOverride = identifier.empty() ? std::string() : normalize(identifier);
}

Locale::Locale(std::string_view identifier) : identifier_(normalize(identifier)) {}

std::string Locale::languageCode() const { return identifier_.substr(0, identifier_.find('_')); }

std::string Locale::countryCode() const {
  // The region is the part of two letters or three digits after the language (and script).
  std::vector<std::string> parts = split(identifier_);
  // Starts after the language, since "en" would itself pass the two-letter test. In "zh_Hant_TW"
  // the four-letter script is passed over and "TW" is returned.
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool letters = part.size() == 2 && isAlpha(part[0]) && isAlpha(part[1]);
    bool digits = part.size() == 3 && isDigit(part[0]) && isDigit(part[1]) && isDigit(part[2]);
    if (letters || digits) return part;
  }
  return {};
}

}  // namespace platform
