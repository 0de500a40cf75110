#include "ui/Keyboard.h"

#include "platform/NotificationCenter.h"
#include "ui/View.h"
#include "ui/ViewAnimator.h"
#include "ui/Window.h"

namespace ui {
namespace {

// The panel drawn where the keyboard is: rows of key caps and a space bar.
class KeyboardView : public View {
 public:
  using View::View;

  void drawRect(cairo_t* cr, const Rect& rect) override {
    (void)rect;
    const Rect& b = bounds();
    cairo_set_source_rgb(cr, 0.82, 0.83, 0.85);
    cairo_rectangle(cr, 0, 0, b.width(), b.height());
    cairo_fill(cr);
    const int rows[] = {10, 9, 7};
    double keyWidth = (b.width() - 6) / 10, keyHeight = 42, gap = 6;
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (int r = 0; r < 3; ++r) {
      double rowWidth = rows[r] * keyWidth;
      double x0 = (b.width() - rowWidth) / 2, y = 10 + r * (keyHeight + 12);
      for (int k = 0; k < rows[r]; ++k) {
        cairo_rectangle(cr, x0 + k * keyWidth + gap / 2, y, keyWidth - gap, keyHeight);
      }
    }
    cairo_rectangle(cr, b.width() * 0.25, 10 + 3 * (keyHeight + 12), b.width() * 0.5, keyHeight);
    cairo_fill(cr);
  }

  // Touches on the keyboard go no further.
  void touchesBegan(const TouchSet&, const Event*) override {}
  void touchesMoved(const TouchSet&, const Event*) override {}
  void touchesEnded(const TouchSet&, const Event*) override {}
  void touchesCancelled(const TouchSet&, const Event*) override {}
};

nlohmann::json rectJson(const Rect& r) {
  return nlohmann::json::array({r.x(), r.y(), r.width(), r.height()});
}

}  // namespace

Keyboard::Keyboard(Window& window) : window_(window) {}

Keyboard::~Keyboard() { *alive_ = false; }

Rect Keyboard::shownFrame() const {
  Size s = window_.bounds().size;
  return Rect(0, s.height - kHeight, s.width, kHeight);
}

Rect Keyboard::hiddenFrame() const {
  Size s = window_.bounds().size;
  return Rect(0, s.height, s.width, kHeight);
}

void Keyboard::show() {
  if (!visible_) move(true);
}

void Keyboard::hide() {
  if (visible_) move(false);
}

void Keyboard::postPending() {
  if (!pending_) return;
  auto note = std::move(*pending_);
  pending_.reset();
  platform::NotificationCenter::defaultCenter().post(note.first, nullptr, std::move(note.second));
}

void Keyboard::move(bool show) {
  postPending();
  visible_ = show;
  Rect from = show ? hiddenFrame() : shownFrame();
  Rect to = show ? shownFrame() : hiddenFrame();
  platform::UserInfo info;
  info.set(kFrameBeginUserInfoKey, rectJson(from));
  info.set(kFrameEndUserInfoKey, rectJson(to));
  info.set(kAnimationDurationUserInfoKey, kAnimationDuration);
  info.set(kAnimationCurveUserInfoKey, static_cast<int>(AnimationCurve::EaseInOut));
  pending_ = std::make_pair(std::string(show ? kDidShowNotification : kDidHideNotification), info);
  uint64_t generation = ++generation_;

  if (!view_) {
    view_ = std::make_shared<KeyboardView>(hiddenFrame());
    view_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
  }
  if (show) {
    view_->setFrame(from);
    window_.addSubview(view_);
  }
  std::weak_ptr<bool> alive = alive_;
  // The completion holds the panel weakly, so that a window that goes away takes its keyboard's
  // animation with it.
  std::weak_ptr<View> weakView = view_;
  View::animateWithDuration(
      kAnimationDuration, 0, AnimationOptionBeginFromCurrentState, [&] { view_->setFrame(to); },
      [this, alive, generation, show, weakView](bool) {
        if (alive.expired() || generation != generation_) return;
        auto view = weakView.lock();
        if (!show && view) view->removeFromSuperview();
        postPending();
      });
  platform::NotificationCenter::defaultCenter().post(
      show ? kWillShowNotification : kWillHideNotification, nullptr, std::move(info));
}

namespace {

std::optional<Rect> readRect(const platform::UserInfo& info, const char* key) {
  const nlohmann::json* v = info.json(key);
  if (v == nullptr || !v->is_array() || v->size() != 4) return std::nullopt;
  for (const auto& n : *v) {
    if (!n.is_number()) return std::nullopt;
  }
  return Rect((*v)[0].get<double>(), (*v)[1].get<double>(), (*v)[2].get<double>(),
              (*v)[3].get<double>());
}

}  // namespace

std::optional<Rect> Keyboard::beginFrame(const platform::UserInfo& info) {
  return readRect(info, kFrameBeginUserInfoKey);
}

std::optional<Rect> Keyboard::endFrame(const platform::UserInfo& info) {
  return readRect(info, kFrameEndUserInfoKey);
}

std::optional<double> Keyboard::animationDuration(const platform::UserInfo& info) {
  const nlohmann::json* v = info.json(kAnimationDurationUserInfoKey);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<int> Keyboard::animationCurve(const platform::UserInfo& info) {
  const nlohmann::json* v = info.json(kAnimationCurveUserInfoKey);
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  return v->get<int>();
}

}  // namespace ui
