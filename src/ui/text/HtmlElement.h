#pragma once

#include <optional>
#include <string>

#include "platform/Url.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/text/TextAttributes.h"

namespace ui {

// The renderer's record of one HTML element while styled text is built: what its text looks like
// and what it links to. A child starts as a copy of its parent's record, so the text inside an
// anchor carries the anchor's link, identifier, anchor name and entity identifier (`obid`).
// Value type; main loop only.
class HtmlElement {
 public:
  const std::string& tagName() const { return tagName_; }
  void setTagName(std::string name) { tagName_ = std::move(name); }

  const std::string& fontFamily() const { return fontFamily_; }
  void setFontFamily(std::string family) { fontFamily_ = std::move(family); }
  double fontSize() const { return fontSize_; }
  void setFontSize(double size) { fontSize_ = size; }
  bool isBold() const { return bold_; }
  void setBold(bool bold) { bold_ = bold; }
  bool isItalic() const { return italic_; }
  void setItalic(bool italic) { italic_ = italic; }
  bool underline() const { return underline_; }
  void setUnderline(bool underline) { underline_ = underline; }
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color) { textColor_ = color; }
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = std::move(color); }

  // The link of the text, when it has one, and its identifier (unique per anchor).
  const std::optional<platform::Url>& link() const { return link_; }
  void setLink(std::optional<platform::Url> link) { link_ = std::move(link); }
  const std::string& linkIdentifier() const { return linkIdentifier_; }
  void setLinkIdentifier(std::string identifier) { linkIdentifier_ = std::move(identifier); }
  // The name of the anchor ("name" attribute), empty when none.
  const std::string& anchorName() const { return anchorName_; }
  void setAnchorName(std::string name) { anchorName_ = std::move(name); }
  // The entity identifier of an entity link, as the "obid" attribute gave it; nothing unless set.
  const std::optional<std::string>& obid() const { return obid_; }
  void setObid(std::optional<std::string> obid) { obid_ = std::move(obid); }

  // Whitespace kept as written (inside <pre>).
  bool preservesWhitespace() const { return preserveWhitespace_; }
  void setPreservesWhitespace(bool value) { preserveWhitespace_ = value; }
  // Nothing of the element is shown (display: none).
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

  Font font() const;
  // The attributes of text inside this element.
  TextAttributes textAttributes() const;
  // The same, with `font` standing for font() (one the caller already made).
  TextAttributes textAttributes(const Font& font) const;

 private:
  std::string tagName_;
  std::string fontFamily_;
  double fontSize_ = 12;
  bool bold_ = false;
  bool italic_ = false;
  bool underline_ = false;
  Color textColor_ = Color::black();
  std::optional<Color> backgroundColor_;
  std::optional<platform::Url> link_;
  std::string linkIdentifier_;
  std::string anchorName_;
  std::optional<std::string> obid_;
  bool preserveWhitespace_ = false;
  bool hidden_ = false;
};

}  // namespace ui
