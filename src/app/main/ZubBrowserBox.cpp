/*
 * Fades the browser buttons in and out beside the query field and passes button taps on to the web
 * browser on top of the stack. Whether the box is shown is not stored but read from the view's
 * hidden flag and alpha, and both fades start by checking it. Hiding finishes in a completion step
 * that looks at the alpha again, so a fade in started meanwhile wins.
 */
#include "app/main/ZubBrowserBox.h"

#include <utility>

#include "app/interfaces/ZubWebBrowserScreen.h"
#include "app/main/ZubMainToolbar.h"
#include "app/main/ZubTextField.h"
#include "platform/StringTable.h"
#include "ui/ViewController.h"

std::shared_ptr<ZubBrowserBox> ZubBrowserBox::create(std::shared_ptr<ui::View> box,
                                                     std::shared_ptr<ZubTextField> field,
                                                     TopScreen topScreen) {
  return std::make_shared<ZubBrowserBox>(Private{}, std::move(box), std::move(field),
                                         std::move(topScreen));
}

ZubBrowserBox::ZubBrowserBox(Private, std::shared_ptr<ui::View> box,
                             std::shared_ptr<ZubTextField> field, TopScreen topScreen)
    : box_(std::move(box)), field_(std::move(field)), topScreen_(std::move(topScreen)) {}

bool ZubBrowserBox::isShown() const { return !box_->isHidden() && box_->alpha() > 0; }

void ZubBrowserBox::hide(bool animated) {
  if (!isShown()) return;
  // The animation blocks hold only a weak pointer, so a fade under way does not keep the box
  // alive, and they do nothing once it is gone.
  std::weak_ptr<ZubBrowserBox> weak = weak_from_this();
  ui::View::animateWithDuration(
      animated ? ZubMainToolbar::kAnimation : 0, 0, ui::AnimationOptionNone,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        ZubMainToolbar::moveQueryField(*self->field_, ZubMainToolbar::kFieldX,
                                       ZubMainToolbar::kFieldWidth);
        self->box_->setAlpha(0);
      },
      [weak](bool) {
        auto self = weak.lock();
        // The box was shown again before this fade ended: it stays.
        if (!self || self->box_->alpha() > 0) return;
        // Hiding the view and restoring the hint wait for the end of the fade, when the field has
        // moved back to its full width.
        self->box_->setHidden(true);
        self->field_->setPlaceholder(platform::StringTable::localizedString("QUERY_HINT"));
      });
}

void ZubBrowserBox::show(bool animated) {
  if (isShown()) return;
  field_->setPlaceholder("");
  // Unhidden before the fade, since a hidden view would show nothing of it and isShown() would
  // stay false whatever the alpha.
  box_->setHidden(false);
  std::weak_ptr<ZubBrowserBox> weak = weak_from_this();
  ui::View::animateWithDuration(
      animated ? ZubMainToolbar::kAnimation : 0, 0, ui::AnimationOptionNone, [weak] {
        auto self = weak.lock();
        if (!self) return;
        ZubMainToolbar::moveQueryField(*self->field_, ZubMainToolbar::kFieldXBesideBrowser,
                                       ZubMainToolbar::kFieldWidthBesideBrowser);
        self->box_->setAlpha(1);
      });
}

std::shared_ptr<ZubWebBrowserScreen> ZubBrowserBox::topWebBrowser() const {
  // Asked afresh on each call, so the buttons follow the stack as it changes. An empty source, a
  // null screen or a screen of another kind gives null, and the button actions then do nothing.
  return std::dynamic_pointer_cast<ZubWebBrowserScreen>(topScreen_ ? topScreen_() : nullptr);
}

void ZubBrowserBox::goBack() {
  if (auto browser = topWebBrowser()) browser->goBack();
}
void ZubBrowserBox::goForward() {
  if (auto browser = topWebBrowser()) browser->goForward();
}
void ZubBrowserBox::refresh() {
  if (auto browser = topWebBrowser()) browser->refresh();
}
void ZubBrowserBox::stopLoading() {
  if (auto browser = topWebBrowser()) browser->stopLoading();
}
