#pragma once

#include <string>

#include "ui/Geometry.h"

namespace ui {

// An object that stands in a styled text as one character (U+FFFC) and is shown by a view the
// text view's delegate supplies, at its display size. Only images are made by the HTML renderer;
// their content URL is always http or https. Value type; any thread.
struct TextAttachment {
  enum class ContentType { Image = 0, Other = 1 };

  ContentType contentType = ContentType::Image;
  // Where the content is loaded from (never fetched by the text classes themselves).
  std::string contentUrl;
  // Size in points; the layout shrinks it (keeping its proportions) to fit the text width.
  Size displaySize;

  friend bool operator==(const TextAttachment&, const TextAttachment&) = default;
};

}  // namespace ui
