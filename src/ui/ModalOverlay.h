#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/View.h"

namespace ui {

class Window;

// The dimmed layer over a whole window that alerts and action sheets put their panel on: it takes
// every touch and every key (a ModalOverlayView), so nothing under it can be used while it shows.
// Main loop only.
class ModalOverlay {
 public:
  static constexpr double kFadeDuration = 0.2;
  static constexpr double kButtonHeight = 44;

  // Covers `window` with a new overlay holding `panel` (placed by the caller) and fades it in.
  static std::shared_ptr<View> present(Window& window, const std::shared_ptr<View>& panel,
                                       bool animated);
  // Fades `overlay` out, removes it and then calls `done` (at once when not animated).
  static void dismiss(const std::shared_ptr<View>& overlay, bool animated,
                      std::function<void()> done);
  // A panel button: `title` in the system font, in `color`, on white.
  static std::shared_ptr<Button> makeButton(const std::string& title, const Color& color,
                                            bool bold);
};

}  // namespace ui
