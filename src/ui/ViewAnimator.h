#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Task.h"

namespace ui {

class View;

// Options of a block animation (bits; one curve in bits 16-19).
enum AnimationOptions : unsigned {
  AnimationOptionNone = 0,
  AnimationOptionAllowUserInteraction = 1 << 1,
  AnimationOptionBeginFromCurrentState = 1 << 2,
  AnimationOptionCurveEaseInOut = 0 << 16,
  AnimationOptionCurveEaseIn = 1 << 16,
  AnimationOptionCurveEaseOut = 2 << 16,
  AnimationOptionCurveLinear = 3 << 16,
};

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// Animates view properties changed inside an animation block. A change takes its final (model)
// value at once; the animator remembers where it came from, so that a window host that
// interpolates (setInterpolates) draws the property moving from the old value to the new one
// over the duration after the delay, with the curve. The completion runs on the main run loop
// when the duration has passed (on Clock::current(), so tests step it with a virtual clock), with
// `finished` true, or false when a newer animation of one of its properties interrupted it. A
// newer animation starts from the old animation's target, or, with BeginFromCurrentState, from
// where the property is drawn now. Main loop only.
//
//   View::animateWithDuration(0.3, [&] { overlay->setAlpha(0); },
//                             [overlay](bool finished) { overlay->removeFromSuperview(); });
class ViewAnimator {
 public:
  enum class Property { Center, Bounds, Alpha, BackgroundColor };
  // Up to four numbers: a point, a rectangle, an alpha or an RGBA colour.
  struct Value {
    double v[4] = {0, 0, 0, 0};
  };
  using Completion = std::function<void(bool finished)>;

  static ViewAnimator& shared();

  // Opens an animation block; changes until the matching commit animate.
  void begin(double duration, double delay, unsigned options);
  void setDuration(double seconds);
  void setDelay(double seconds);
  void setCurve(AnimationCurve curve);
  void setBeginsFromCurrentState(bool value);
  // Closes the innermost block and starts its animations.
  void commit(Completion completion = {});
  bool isRecording() const { return !open_.empty(); }

  // For View's setters: `view`'s property changes from `from` to `to`.
  void record(View& view, Property property, const Value& from, const Value& to);
  // Where `view`'s property is drawn now, while interpolating and animating it.
  std::optional<Value> presentation(const View* view, Property property) const;
  bool interpolates() const { return interpolates_; }
  void setInterpolates(bool value) { interpolates_ = value; }
  // True while some animation has time left (the host keeps drawing frames).
  bool hasRunningAnimations() const;
  // Forgets the animations of a view that goes away.
  void forget(const View* view);

  // Fraction of the way at `t` in 0..1 for `curve`.
  static double ease(AnimationCurve curve, double t);

 private:
  struct Group;
  struct Transaction {
    double duration = 0;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool fromCurrentState = false;
    std::vector<std::pair<std::pair<const View*, Property>, std::pair<Value, Value>>> changes;
  };
  struct Running {
    Value from, to;
    double start = 0;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::shared_ptr<Group> group;
  };
  struct Group {
    Completion completion;
    int live = 0;
    bool finished = true;
    bool done = false;
    platform::TaskHandle timer;
  };

  void finishGroup(const std::shared_ptr<Group>& group);

  std::vector<Transaction> open_;
  std::map<std::pair<const View*, Property>, Running> running_;
  bool interpolates_ = false;
};

}  // namespace ui
