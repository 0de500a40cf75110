#pragma once

#include <string>

namespace ui {

// A typeface at a size in points. The phone's face names ("HelveticaNeue", "ArialMT",
// "Arial-BoldMT", "HelveticaNeue-Light" ...) and family names ("Helvetica Neue", "Arial") map to
// free fonts installed through fontconfig: Liberation Sans for these and for the hand-lettered
// "MarkerFelt-Thin"; another installed family is used by its own name, and an unknown name
// falls back to Liberation Sans, which is also the system font. Value type; any thread.
class Font {
 public:
  enum class Weight { Light, Regular, Bold };

  Font() = default;
  static Font systemFont(double size);
  static Font boldSystemFont(double size);
  static Font italicSystemFont(double size);
  // The face `name` at `size`. An unknown name is looked up as a fontconfig family; when none is
  // installed under that name the system font's family stands in (the asked name is kept).
  static Font fontWithName(const std::string& name, double size);
  // The family (or face name) `family`, resolved as fontWithName resolves it, with the given
  // weight and slant in place of the face's own.
  static Font fontWithFamily(const std::string& family, Weight weight, bool italic, double size);

  // The name the font was asked for ("" for the system font).
  const std::string& name() const { return name_; }
  // The installed family used to draw it.
  const std::string& family() const { return family_; }
  double pointSize() const { return size_; }
  Weight weight() const { return weight_; }
  bool isBold() const { return weight_ == Weight::Bold; }
  bool isItalic() const { return italic_; }
  Font withSize(double size) const;

  // "Family [Bold|Light] [Italic] size", as Pango reads it.
  std::string description() const;

  friend bool operator==(const Font&, const Font&) = default;

 private:
  Font(std::string name, std::string family, Weight weight, bool italic, double size)
      : name_(std::move(name)),
        family_(std::move(family)),
        size_(size),
        weight_(weight),
        italic_(italic) {}

  std::string name_;
  std::string family_ = "Liberation Sans";
  double size_ = 17;
  Weight weight_ = Weight::Regular;
  bool italic_ = false;
};

}  // namespace ui
