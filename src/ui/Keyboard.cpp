#include "ui/Keyboard.h"

#include <cmath>
#include <string_view>

#include "platform/NotificationCenter.h"
#include "ui/Font.h"
#include "ui/TextMeasurer.h"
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
    static const char* const kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const double keyWidth = (b.width() - 6) / 10, keyHeight = 42, gap = 6, rowStep = 52;
    for (int r = 0; r < 3; ++r) {
      std::string_view keys = kRows[r];
      double x0 = (b.width() - keys.size() * keyWidth) / 2, y = 10 + r * rowStep;
      for (size_t k = 0; k < keys.size(); ++k) {
        drawKey(cr, Rect(x0 + k * keyWidth + gap / 2, y, keyWidth - gap, keyHeight),
                keys.substr(k, 1), false);
      }
    }
    // The bottom row: the number key, the space bar and the return key.
    const double y = 10 + 3 * rowStep, side = keyWidth * 2.25;
    drawKey(cr, Rect(gap / 2 + 3, y, side - gap, keyHeight), "123", true);
    drawKey(cr, Rect(3 + side + gap / 2, y, b.width() - 2 * side - 6 - gap, keyHeight), "space",
            false);
    drawKey(cr, Rect(b.width() - 3 - side + gap / 2, y, side - gap, keyHeight), "return", true);
  }

  // One key cap: a rounded key with a darker edge below it and its label in the middle.
  static void drawKey(cairo_t* cr, const Rect& key, std::string_view label, bool function) {
    const double radius = 5;
    auto roundedRect = [cr, radius](const Rect& r) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, r.maxX() - radius, r.y() + radius, radius, -M_PI / 2, 0);
      cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
      cairo_arc(cr, r.x() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
      cairo_arc(cr, r.x() + radius, r.y() + radius, radius, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
    };
    cairo_set_source_rgb(cr, 0.53, 0.54, 0.56);
    roundedRect(Rect(key.x(), key.y() + 1, key.width(), key.height()));
    cairo_fill(cr);
    if (function) {
      cairo_set_source_rgb(cr, 0.68, 0.70, 0.74);
    } else {
      cairo_set_source_rgb(cr, 1, 1, 1);
    }
    roundedRect(key);
    cairo_fill(cr);
    auto measurer = TextMeasurer::current();
    if (!measurer) return;
    Font font = Font::systemFont(label.size() == 1 ? 20 : 14);
    double width = measurer->widthOfText(label, font);
    double height = measurer->lineHeight(font);
    cairo_set_source_rgb(cr, 0, 0, 0);
    measurer->drawLine(
        cr, label, font,
        {key.x() + (key.width() - width) / 2, key.y() + (key.height() - height) / 2});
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
