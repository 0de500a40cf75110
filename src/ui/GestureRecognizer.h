#pragma once

#include <functional>
#include <memory>

#include "ui/Geometry.h"

namespace ui {

class View;

// Recognises a gesture from the touches of the view it is attached to (or of that view's
// subviews) and then calls its action. The window decides which recogniser wins. Main loop only.
class GestureRecognizer {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = {}) : action_(std::move(action)) {}
  virtual ~GestureRecognizer() = default;

  // Adds an action; every action runs when the gesture is recognised.
  void addTarget(Action action);
  std::shared_ptr<View> view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // Whether the touched view gets touchesCancelled (instead of touchesEnded) once recognised.
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool value) { cancelsTouchesInView_ = value; }
  // Where the gesture happened, in `view`'s coordinates (window coordinates for nullptr).
  Point locationInView(const View* view) const;

  // For the window: the gesture ended at `windowLocation` after starting at `start`. Returns true
  // when it is recognised.
  virtual bool recognizes(Point start, Point windowLocation) const = 0;
  // Runs the actions after recognition.
  void fire(Point windowLocation);
  // For View::addGestureRecognizer.
  void setView(std::weak_ptr<View> view) { view_ = std::move(view); }

 private:
  std::vector<Action> actions() const;

  Action action_;
  std::vector<Action> extraActions_;
  std::weak_ptr<View> view_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  Point location_;
};

}  // namespace ui
