#pragma once

#include <memory>
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger (or the mouse) on the screen, from touch-down to lift-off. Positions are kept in
// window coordinates. Main loop only.
class Touch {
 public:
  Touch(std::shared_ptr<View> view, Point windowLocation, double timestamp)
      : view_(std::move(view)),
        location_(windowLocation),
        previous_(windowLocation),
        start_(windowLocation),
        timestamp_(timestamp) {}

  // The view hit when the touch began (it keeps the touch when the finger leaves it).
  const std::shared_ptr<View>& view() const { return view_; }
  TouchPhase phase() const { return phase_; }
  int tapCount() const { return 1; }
  double timestamp() const { return timestamp_; }

  // The location in `view`'s coordinates; window coordinates when `view` is nullptr.
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;
  Point windowLocation() const { return location_; }
  Point startWindowLocation() const { return start_; }

  // Updated by the window as the touch moves and ends.
  void moveTo(Point windowLocation, double timestamp);
  void setPhase(TouchPhase phase) { phase_ = phase; }

 private:
  std::shared_ptr<View> view_;
  Point location_;
  Point previous_;
  Point start_;
  double timestamp_;
  TouchPhase phase_ = TouchPhase::Began;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// The touches of one input event. Main loop only.
struct Event {
  TouchSet allTouches;
  double timestamp = 0;
  // The touches that began in `view`.
  TouchSet touchesForView(const View* view) const {
    TouchSet out;
    for (const auto& t : allTouches) {
      if (t->view().get() == view) out.push_back(t);
    }
    return out;
  }
};

}  // namespace ui
