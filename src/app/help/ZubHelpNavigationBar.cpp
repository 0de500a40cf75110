/*
 * Gives the bar its whole look once, in the constructor.
 */
#include "app/help/ZubHelpNavigationBar.h"

#include "app/ZubColors.h"
#include "ui/Font.h"
#include "ui/Image.h"

ZubHelpNavigationBar::ZubHelpNavigationBar(const ui::Rect& frame) : ui::NavigationBar(frame) {
  setBarTintColor(ui::Color::white());
  setTintColor(std::nullopt);
  setClipsToBounds(false);
  ui::TitleTextAttributes title;
  title.font = ui::Font::fontWithName("HelveticaNeue", 18);
  title.textColor = ui::Color(ZubColors::zubBlackColor());
  title.textShadowColor = ui::Color::white();
  title.textShadowOffset = ui::Size{0, 0};
  setTitleTextAttributes(title);
  // In UIKit a custom shadow image takes effect only together with a custom background image, so
  // the two are set as a pair.
  setBackgroundImage(ui::Image::named("white-pixel"));
  setShadowImage(ui::Image::named("transparent-pixel"));
}
