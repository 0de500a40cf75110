/*
 * Turns requested font names into families that can be drawn. A name is looked up first in a fixed
 * table of faces, then among the families fontconfig lists, and otherwise falls back to the system
 * family; the requested name stays in the result. The table is fixed after its first use and the
 * cache of fontconfig answers is guarded by a mutex, so lookups may come from several threads.
 */
#include "ui/Font.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include <fontconfig/fontconfig.h>

#include "platform/Log.h"

namespace ui {
namespace {

constexpr const char* kSans = "Liberation Sans";

struct Face {
  const char* family;
  Font::Weight weight;
  bool italic;
};

// Makes "Helvetica Neue" and "HelveticaNeue" share a key. Hyphens stay, so "HelveticaNeue-Bold"
// remains a face of its own. The cast matters because std::tolower is undefined for negative char
// values.
std::string lowerNoSpaces(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Faces the screens name, keyed by the name in lower case without spaces.
const std::map<std::string, Face>& knownFaces() {
  static const std::map<std::string, Face> faces = {
      {"helveticaneue", {kSans, Font::Weight::Regular, false}},
      {"helveticaneue-light", {kSans, Font::Weight::Light, false}},
      {"helveticaneue-bold", {kSans, Font::Weight::Bold, false}},
      {"helveticaneue-italic", {kSans, Font::Weight::Regular, true}},
      {"helveticaneue-bolditalic", {kSans, Font::Weight::Bold, true}},
      {"helvetica", {kSans, Font::Weight::Regular, false}},
      {"helvetica-bold", {kSans, Font::Weight::Bold, false}},
      {"arial", {kSans, Font::Weight::Regular, false}},
      {"arialmt", {kSans, Font::Weight::Regular, false}},
      {"arial-boldmt", {kSans, Font::Weight::Bold, false}},
      {"arial-italicmt", {kSans, Font::Weight::Regular, true}},
      {"arial-bolditalicmt", {kSans, Font::Weight::Bold, true}},
      // The hand-lettered face of captions and example questions: the same family as the text
      // around it, so a page reads as one.
      {"markerfelt-thin", {kSans, Font::Weight::Regular, false}},
  };
  return faces;
}

// True when fontconfig has a family of exactly this name (cached per name).
bool familyInstalled(const std::string& family) {
  static std::mutex mutex;
  static std::map<std::string, bool> cache;
  // Held through the fontconfig query as well, so two threads asking for the same new name query
  // it once.
  std::lock_guard lock(mutex);
  auto it = cache.find(family);
  if (it != cache.end()) return it->second;
  bool found = false;
  if (FcInit()) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* set = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Listing returns only fonts that match the pattern, whereas fontconfig's matching call would
    // offer a nearest substitute for any name.
    FcFontSet* fonts = FcFontList(nullptr, pattern, set);
    found = fonts != nullptr && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(set);
    FcPatternDestroy(pattern);
  }
  // A negative answer is kept too, so a family installed while the program runs is not noticed if
  // it was asked for before.
  cache[family] = found;
  return found;
}

}  // namespace

Font Font::systemFont(double size) { return Font("", kSans, Weight::Regular, false, size); }

Font Font::boldSystemFont(double size) { return Font("", kSans, Weight::Bold, false, size); }

Font Font::italicSystemFont(double size) { return Font("", kSans, Weight::Regular, true, size); }

Font Font::fontWithName(const std::string& name, double size) {
  auto& faces = knownFaces();
  auto it = faces.find(lowerNoSpaces(name));
  if (it != faces.end()) {
    return Font(name, it->second.family, it->second.weight, it->second.italic, size);
  }
  // These characters have a meaning in fontconfig's pattern syntax, so a name holding one would be
  // parsed as more than a family; such names go straight to the fallback.
  if (!name.empty() && name.find_first_of(":,=") == std::string::npos && familyInstalled(name)) {
    return Font(name, name, Weight::Regular, false, size);
  }
  ZUB_LOG_DEBUG("font \"%s\" is not installed; using %s", name.c_str(), kSans);
  return Font(name, kSans, Weight::Regular, false, size);
}

Font Font::fontWithFamily(const std::string& family, Weight weight, bool italic, double size) {
  // Only the resolved family is taken from `base`. "HelveticaNeue-Bold" asked for with
  // Weight::Regular therefore gives regular Liberation Sans.
  Font base = fontWithName(family, size);
  return Font(family, base.family_, weight, italic, size);
}

Font Font::withSize(double size) const {
  Font copy = *this;
  copy.size_ = size;
  return copy;
}

std::string Font::description() const {
  std::string d = family_;
  if (weight_ == Weight::Bold) d += " Bold";
  if (weight_ == Weight::Light) d += " Light";
  if (italic_) d += " Italic";
  d += ' ';
  // "%g" drops trailing zeros: 17.0 gives "Liberation Sans Bold 17" for a bold system font, and
  // 12.5 stays "12.5".
  d += platform::stringf("%g", size_);
  return d;
}

}  // namespace ui
