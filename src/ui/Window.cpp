#include "ui/Window.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "ui/GestureRecognizer.h"
#include "ui/ImageContext.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

namespace ui {

Window::Window(Size size, double scale) : View(Rect(Point{}, size)), scale_(scale > 0 ? scale : 1) {
  setBackgroundColor(Color::black());
}

namespace {
std::weak_ptr<View>& keyWindowRef() {
  static std::weak_ptr<View>* ref = new std::weak_ptr<View>();  // lives as long as the process
  return *ref;
}
}  // namespace

void Window::makeKeyWindow() { keyWindowRef() = weak_from_this(); }

std::shared_ptr<Window> Window::keyWindow() {
  return std::static_pointer_cast<Window>(keyWindowRef().lock());
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  auto old = std::exchange(root_, controller);
  if (old) old->viewWillDisappear(false);
  if (controller) {
    controller->view();
    controller->viewWillAppear(false);
  }
  // A callback may have set another root meanwhile: that call placed its own view, and the old
  // root's view still leaves.
  size_t index = subviews().size();
  if (old && old != root_ && old->isViewLoaded() && old->view()->superview().get() == this) {
    const auto& list = subviews();
    index = std::find(list.begin(), list.end(), old->view()) - list.begin();
    old->view()->removeFromSuperview();
  }
  if (controller && controller == root_ && controller->view()) {
    const auto& view = controller->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    insertSubview(view, index);
  }
  if (old) old->viewDidDisappear(false);
  if (controller) controller->viewDidAppear(false);
}

void Window::setScale(double scale) {
  if (scale > 0) scale_ = scale;
  setNeedsRedraw();
}

void Window::setFirstResponder(const std::shared_ptr<View>& view) { firstResponder_ = view; }

void Window::setNeedsRedraw() {
  bool wasClean = !needsRedraw_;
  needsRedraw_ = true;
  if (wasClean && redrawListener_) redrawListener_();
}

namespace {

// Whether a visible view animates (`animating`) and whether one shows a new picture since it was
// last drawn (`changed`).
void scanAnimatedContent(const View& view, bool& animating, bool& changed) {
  if (view.isHidden()) return;
  if (view.animatesContent()) animating = true;
  if (view.contentChangedSinceDraw()) changed = true;
  for (const auto& sub : view.subviews()) scanAnimatedContent(*sub, animating, changed);
}

}  // namespace

bool Window::wantsFrame() {
  bool animating = ViewAnimator::shared().hasRunningAnimations();
  bool changed = animating;
  scanAnimatedContent(*this, animating, changed);
  if (changed) setNeedsRedraw();
  return animating || needsRedraw_;
}

void Window::touchDown(Point location) {
  if (touch_) cancelTouch();
  layoutIfNeeded();
  auto hit = hitTest(location, nullptr);
  if (!hit) return;
  touch_ = std::make_shared<Touch>(hit, location, platform::nowSeconds());
  Event event{{touch_}, touch_->timestamp()};
  hit->touchesBegan({touch_}, &event);
}

void Window::touchMove(Point location) {
  if (!touch_) return;
  auto touch = touch_;
  touch->moveTo(location, platform::nowSeconds());
  touch->setPhase(TouchPhase::Moved);
  Event event{{touch}, touch->timestamp()};
  touch->view()->touchesMoved({touch}, &event);
}

void Window::touchUp(Point location) {
  if (!touch_) return;
  auto touch = std::move(touch_);
  touch->moveTo(location, platform::nowSeconds());
  touch->setPhase(TouchPhase::Ended);
  Event event{{touch}, touch->timestamp()};
  const auto& view = touch->view();

  // The deepest recogniser on the chain that recognises the tap wins.
  std::shared_ptr<GestureRecognizer> winner;
  for (auto v = view; v && !winner; v = v->superview()) {
    for (auto it = v->gestureRecognizers().rbegin(); it != v->gestureRecognizers().rend(); ++it) {
      if ((*it)->isEnabled() && (*it)->recognizes(touch->startWindowLocation(), location)) {
        winner = *it;
        break;
      }
    }
    if (!winner && v->handlesTapsItself()) break;  // the control keeps the tap
  }
  if (winner && winner->cancelsTouchesInView()) {
    touch->setPhase(TouchPhase::Cancelled);
    view->touchesCancelled({touch}, &event);
  } else {
    view->touchesEnded({touch}, &event);
  }
  if (winner) winner->fire(location);
}

void Window::cancelTouch() {
  if (!touch_) return;
  auto touch = std::move(touch_);
  touch->setPhase(TouchPhase::Cancelled);
  Event event{{touch}, platform::nowSeconds()};
  touch->view()->touchesCancelled({touch}, &event);
}

void Window::tap(Point location) {
  touchDown(location);
  touchUp(location);
}

void Window::typeText(const std::string& text) {
  if (auto responder = firstResponder()) responder->insertText(text);
}

void Window::pressReturn() { typeText("\n"); }

void Window::pressBackspace() {
  if (auto responder = firstResponder()) responder->deleteBackward();
}

bool Window::scrollWheel(Point location, double dx, double dy) {
  layoutIfNeeded();
  for (auto v = hitTest(location, nullptr); v; v = v->superview()) {
    auto* scroll = dynamic_cast<ScrollView*>(v.get());
    if (scroll == nullptr || !scroll->isScrollEnabled()) continue;
    Point before = scroll->contentOffset();
    scroll->scrollBy(dx, dy);
    if (!(scroll->contentOffset() == before)) return true;
  }
  return false;
}

void Window::drawWindow(cairo_t* cr) {
  layoutIfNeeded();
  needsRedraw_ = false;
  render(cr);
}

std::shared_ptr<Image> Window::snapshot() {
  ImageContext context(bounds().size, true, scale_);
  drawWindow(context.cairo());
  return context.takeImage();
}

}  // namespace ui
