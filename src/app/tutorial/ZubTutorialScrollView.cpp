/*
 * Refuses touch cancellation for views whose dynamic type derives from ui::Control.
 */
#include "app/tutorial/ZubTutorialScrollView.h"

#include "ui/Control.h"

bool ZubTutorialScrollView::touchesShouldCancelInContentView(const ui::View& view) const {
  return dynamic_cast<const ui::Control*>(&view) == nullptr;
}
