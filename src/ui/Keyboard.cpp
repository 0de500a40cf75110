#include "ui/Keyboard.h"

#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "ui/Font.h"
#include "ui/TextMeasurer.h"
#include "ui/View.h"
#include "ui/ViewAnimator.h"
#include "ui/Window.h"

namespace ui {
namespace {

// One key of the drawn keyboard: where it is, what it shows and what it does.
struct Key {
  enum class Kind { Character, Shift, Delete, Layer, Space, Return };
  Rect frame;
  std::string label;
  Kind kind = Kind::Character;
};

// The keys of the drawn keyboard in a panel `width` wide: three rows of letters (with shift and
// delete beside the last) or of digits and punctuation, and a bottom row with the key that
// switches between the two, the space bar and the return key.
std::vector<Key> keyLayout(double width, bool letters, bool shifted) {
  static const char* const kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const char* const kSymbolRows[] = {"1234567890", "-/:;()$&@\"", ".,?!'"};
  const double keyWidth = (width - 6) / 10, keyHeight = 42, gap = 6, rowStep = 52;
  std::vector<Key> keys;
  for (int r = 0; r < 3; ++r) {
    std::string_view row = letters ? kLetterRows[r] : kSymbolRows[r];
    double x0 = (width - row.size() * keyWidth) / 2, y = 10 + r * rowStep;
    for (size_t k = 0; k < row.size(); ++k) {
      std::string label(1, row[k]);
      if (letters && shifted) label[0] = static_cast<char>(std::toupper(label[0]));
      keys.push_back({Rect(x0 + k * keyWidth + gap / 2, y, keyWidth - gap, keyHeight), label,
                      Key::Kind::Character});
    }
  }
  const double y3 = 10 + 2 * rowStep, side = keyWidth * 1.3;
  if (letters)
    keys.push_back({Rect(3 + gap / 2, y3, side - gap, keyHeight), "\u21E7", Key::Kind::Shift});
  keys.push_back(
      {Rect(width - 3 - side + gap / 2, y3, side - gap, keyHeight), "\u232B", Key::Kind::Delete});
  const double y = 10 + 3 * rowStep, wide = keyWidth * 2.25;
  keys.push_back(
      {Rect(gap / 2 + 3, y, wide - gap, keyHeight), letters ? "123" : "ABC", Key::Kind::Layer});
  keys.push_back({Rect(3 + wide + gap / 2, y, width - 2 * wide - 6 - gap, keyHeight), "space",
                  Key::Kind::Space});
  keys.push_back(
      {Rect(width - 3 - wide + gap / 2, y, wide - gap, keyHeight), "return", Key::Kind::Return});
  return keys;
}

// The drawn keyboard: key caps that type into the window's first responder when tapped.
class KeyboardView : public View {
 public:
  KeyboardView(const Rect& frame, Window& window) : View(frame), window_(window) {}

  void drawRect(cairo_t* cr, const Rect& rect) override {
    (void)rect;
    const Rect& b = bounds();
    cairo_set_source_rgb(cr, 0.82, 0.83, 0.85);
    cairo_rectangle(cr, 0, 0, b.width(), b.height());
    cairo_fill(cr);
    for (const Key& key : keyLayout(b.width(), letters_, shifted_)) {
      // Function keys are darker; shift lights up while it is on.
      bool function = key.kind != Key::Kind::Character && key.kind != Key::Kind::Space &&
                      !(key.kind == Key::Kind::Shift && shifted_);
      drawKey(cr, key.frame, key.label, function);
    }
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
    Font font = Font::systemFont(utf8Characters(std::string(label)).size() == 1 ? 20 : 14);
    double width = measurer->widthOfText(label, font);
    double height = measurer->lineHeight(font);
    cairo_set_source_rgb(cr, 0, 0, 0);
    measurer->drawLine(
        cr, label, font,
        {key.x() + (key.width() - width) / 2, key.y() + (key.height() - height) / 2});
  }

  // A key types when the touch that began on it ends on it; touches go no further.
  void touchesBegan(const TouchSet& touches, const Event*) override {
    pressed_.reset();
    if (!touches.empty()) pressed_ = keyAt(touches[0]->locationInView(this));
  }
  void touchesMoved(const TouchSet&, const Event*) override {}
  void touchesEnded(const TouchSet& touches, const Event*) override {
    std::optional<Key> pressed = std::move(pressed_);
    pressed_.reset();
    if (!pressed || touches.empty()) return;
    std::optional<Key> released = keyAt(touches[0]->locationInView(this));
    if (released && released->frame == pressed->frame) press(*released);
  }
  void touchesCancelled(const TouchSet&, const Event*) override { pressed_.reset(); }

 private:
  std::optional<Key> keyAt(Point p) const {
    for (const Key& key : keyLayout(bounds().width(), letters_, shifted_)) {
      // Each key answers for the gaps around it, so that no tap falls between keys.
      if (key.frame.insetBy(-3, -5).contains(p)) return key;
    }
    return std::nullopt;
  }

  void press(const Key& key) {
    switch (key.kind) {
      case Key::Kind::Character:
        window_.typeText(key.label);
        if (shifted_) shifted_ = false;
        break;
      case Key::Kind::Shift:
        shifted_ = !shifted_;
        break;
      case Key::Kind::Delete:
        window_.pressBackspace();
        break;
      case Key::Kind::Layer:
        letters_ = !letters_;
        shifted_ = false;
        break;
      case Key::Kind::Space:
        window_.typeText(" ");
        break;
      case Key::Kind::Return:
        window_.pressReturn();
        break;
    }
    setNeedsDisplay();
  }

  Window& window_;
  bool letters_ = true;
  bool shifted_ = false;
  std::optional<Key> pressed_;
};

nlohmann::json rectJson(const Rect& r) {
  return nlohmann::json::array({r.x(), r.y(), r.width(), r.height()});
}

}  // namespace

Keyboard::Keyboard(Window& window) : window_(window) {}

Keyboard::~Keyboard() { *alive_ = false; }

Rect Keyboard::shownFrame() const {
  Size s = window_.bounds().size;
  return Rect(0, s.height - height(), s.width, height());
}

Rect Keyboard::hiddenFrame() const {
  Size s = window_.bounds().size;
  return Rect(0, s.height, s.width, height());
}

std::shared_ptr<View> Keyboard::drawnView() const {
  return view_ && view_->superview() ? view_ : nullptr;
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

  if (!drawn_) {
    // Nothing to slide: the did-notification follows after the same time as a drawn one's.
    if (view_) view_->removeFromSuperview();
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().postAfter(kAnimationDuration, [this, alive, generation, show] {
      if (!alive.expired()) moved(generation, show);
    });
  } else {
    if (!view_) view_ = std::make_shared<KeyboardView>(hiddenFrame(), window_);
    view_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    if (show) {
      view_->setFrame(from);
      window_.addSubview(view_);
    }
    std::weak_ptr<bool> alive = alive_;
    // The completion holds the panel weakly, so that a window that goes away takes its
    // keyboard's animation with it.
    std::weak_ptr<View> weakView = view_;
    View::animateWithDuration(
        kAnimationDuration, 0, AnimationOptionBeginFromCurrentState, [&] { view_->setFrame(to); },
        [this, alive, generation, show, weakView](bool) {
          if (alive.expired() || generation != generation_) return;
          if (auto view = weakView.lock(); view && !show) view->removeFromSuperview();
          moved(generation, show);
        });
  }
  platform::NotificationCenter::defaultCenter().post(
      show ? kWillShowNotification : kWillHideNotification, nullptr, std::move(info));
}

void Keyboard::moved(uint64_t generation, bool show) {
  if (generation != generation_) return;
  // What lay under the keyboard, and every view that moved with it, is drawn afresh.
  if (!show) window_.setNeedsRedraw();
  postPending();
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
