/*
 * Resolves optional title attributes against the caller's defaults and sets all four on a label;
 * an unset shadow becomes clear with no offset, so nothing from an earlier call remains.
 */
#include "ui/TitleTextAttributes.h"

#include "ui/Label.h"

namespace ui {

void applyTextAttributes(Label& label, const TitleTextAttributes& attributes,
                         const Font& defaultFont, const Color& defaultColor) {
  Font font = attributes.font.value_or(defaultFont);
  if (font.pointSize() <= 0) font = font.withSize(defaultFont.pointSize());
  label.setFont(font);
  label.setTextColor(attributes.textColor.value_or(defaultColor));
  label.setShadowColor(attributes.textShadowColor.value_or(Color::clear()));
  label.setShadowOffset(attributes.textShadowOffset.value_or(Size{0, 0}));
}

}  // namespace ui
