/*
 * Turns an element's record into the font and attributes its text is drawn with.
 */
#include "ui/text/HtmlElement.h"

namespace ui {

Font HtmlElement::font() const {
  return Font::fontWithFamily(fontFamily_, bold_ ? Font::Weight::Bold : Font::Weight::Regular,
                              italic_, fontSize_);
}

TextAttributes HtmlElement::textAttributes() const { return textAttributes(font()); }

TextAttributes HtmlElement::textAttributes(const Font& font) const {
  TextAttributes a;
  a.font = font;
  a.color = textColor_;
  a.underline = underline_;
  // The identifier goes along only with a link, so unlinked text carries neither.
  if (link_) {
    a.link = link_;
    a.linkIdentifier = linkIdentifier_;
  }
  return a;
}

}  // namespace ui
