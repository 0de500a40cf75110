#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Url.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/text/TextAttachment.h"

namespace ui {

// What one run of a styled text looks like and carries: font, foreground colour, underline, the
// link (URL and an identifier unique to that link within the text), an attachment, and the
// space after a paragraph.
// Value type; main loop only (colours may share pattern images).
struct TextAttributes {
  Font font = Font::systemFont(12);
  Color color = Color::black();
  bool underline = false;
  std::optional<platform::Url> link;
  std::string linkIdentifier;
  std::shared_ptr<const TextAttachment> attachment;
  // On a line-break character: the space in points left below the line it ends, before the
  // next paragraph (a heading's margins).
  double paragraphSpacing = 0;

  bool hasLink() const { return link.has_value(); }

  friend bool operator==(const TextAttributes& a, const TextAttributes& b) {
    bool sameLink = a.link.has_value() == b.link.has_value() &&
                    (!a.link || a.link->absoluteString() == b.link->absoluteString());
    bool sameAttachment = a.attachment == b.attachment ||
                          (a.attachment && b.attachment && *a.attachment == *b.attachment);
    return a.font == b.font && a.color == b.color && a.underline == b.underline && sameLink &&
           a.linkIdentifier == b.linkIdentifier && sameAttachment &&
           a.paragraphSpacing == b.paragraphSpacing;
  }
};

}  // namespace ui
