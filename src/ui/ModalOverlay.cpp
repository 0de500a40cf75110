/*
 * Builds a dimming layer the size of the window, hangs the caller's panel in it, and later takes
 * both away by removing the layer alone. present() returns the layer, which the caller keeps and
 * hands to dismiss(), since nothing is remembered here between the two calls.
 */
#include "ui/ModalOverlay.h"

#include "ui/ModalOverlayView.h"

#include "ui/Window.h"

namespace ui {

std::shared_ptr<View> ModalOverlay::present(Window& window, const std::shared_ptr<View>& panel,
                                            bool animated) {
  auto overlay = std::make_shared<ModalOverlayView>(window.bounds());
  overlay->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  overlay->setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
  overlay->addSubview(panel);
  window.addSubview(overlay);
  if (animated) {
    // Alpha has to be 0 before the animation starts, or there would be nothing to fade from.
    overlay->setAlpha(0);
    View::animateWithDuration(kFadeDuration, [&] { overlay->setAlpha(1); });
  }
  return overlay;
}

void ModalOverlay::dismiss(const std::shared_ptr<View>& overlay, bool animated,
                           std::function<void()> done) {
  // A null overlay ends the call here, so `done` is not called for it.
  if (!overlay) return;
  if (!animated) {
    overlay->removeFromSuperview();
    if (done) done();
    return;
  }
  // The panel stays visible during the fade; this keeps its buttons from being pressed again
  // meanwhile.
  overlay->setUserInteractionEnabled(false);
  View::animateWithDuration(
      kFadeDuration, [&] { overlay->setAlpha(0); },
      [weak = std::weak_ptr<View>(overlay), done = std::move(done)](bool) {
        // The overlay is held weakly, so it may be gone by now; `done` runs either way.
        if (auto shown = weak.lock()) shown->removeFromSuperview();
        if (done) done();
      });
}

std::shared_ptr<Button> ModalOverlay::makeButton(const std::string& title, const Color& color,
                                                 bool bold) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setTitle(title, ControlStateNormal);
  button->setTitleColor(color, ControlStateNormal);
  button->setTitleColor(color.withAlpha(0.4), ControlStateHighlighted);
  button->setTitleFont(bold ? Font::boldSystemFont(17) : Font::systemFont(17));
  button->setBackgroundColor(Color::white(0.98));
  return button;
}

}  // namespace ui
