/*
 * Builds a picture button that owns the given action and leaves adding it to a view to the caller.
 */
#include "app/tutorial/ZubTutorialChrome.h"

#include <utility>

#include "ui/Button.h"
#include "ui/Image.h"

std::shared_ptr<ui::Button> ZubTutorialChrome::makeCloseButton(double W, double H,
                                                               std::function<void()> action) {
  auto close = ui::Button::buttonWithType(ui::ButtonType::Custom);
  close->setBackgroundImage(ui::Image::named("tutorial-close"), ui::ControlStateNormal);
  close->setBackgroundImage(ui::Image::named("tutorial-close-highlight"),
                            ui::ControlStateHighlighted);
  // On a page 320 wide x is 160 - 25 = 135; the button's lower edge is 15 points above H.
  close->setFrame(ui::Rect(W / 2 - kCloseSide / 2, H - 65, kCloseSide, kCloseSide));
  close->setAccessibilityLabel("Close");
  close->addTarget([action = std::move(action)](ui::Control&, const ui::Event*) { action(); },
                   ui::ControlEventTouchUpInside);
  return close;
}
