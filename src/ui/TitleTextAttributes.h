#pragma once

#include <optional>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"

namespace ui {

class Label;

// How a bar draws a title: font, colour and a shadow. Each attribute may be left unset, so that
// settings from several places (an appearance, the object's own) combine. A font of size 0 means
// the default size of the place it is used in. Value type; any thread.
struct TitleTextAttributes {
  std::optional<Font> font;
  std::optional<Color> textColor;
  std::optional<Color> textShadowColor;
  std::optional<Size> textShadowOffset;

  friend bool operator==(const TitleTextAttributes&, const TitleTextAttributes&) = default;

  // These attributes with those set in `over` replacing them.
  TitleTextAttributes overriddenBy(const TitleTextAttributes& over) const {
    TitleTextAttributes out = *this;
    if (over.font) out.font = over.font;
    if (over.textColor) out.textColor = over.textColor;
    if (over.textShadowColor) out.textShadowColor = over.textShadowColor;
    if (over.textShadowOffset) out.textShadowOffset = over.textShadowOffset;
    return out;
  }
};

// Gives `label` the attributes, with the defaults for those unset (a font of size 0 takes
// `defaultFont`'s size).
void applyTextAttributes(Label& label, const TitleTextAttributes& attributes,
                         const Font& defaultFont, const Color& defaultColor);

}  // namespace ui
