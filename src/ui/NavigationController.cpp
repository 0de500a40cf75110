/*
 * Keeps a stack of controllers and puts the top one's view on screen together with a bar. The
 * calls that change the stack each build the complete next stack and hand it to transition(),
 * which relinks the controllers, refreshes the bar's items and swaps the views. layoutViews() does
 * the positioning, and runs after a swap, after the bar is hidden or shown, and when the view
 * itself lays out. A shared_ptr must already own the controller before its view loads or its stack
 * changes, because both use shared_from_this().
 */
#include "ui/NavigationController.h"

#include <algorithm>

namespace ui {
namespace {

// The navigation controller's view: it places the bar and the top view when it lays out.
class NavigationView : public View {
 public:
  // The owner is held weakly so that the view does not keep its controller alive; once the
  // controller is gone, layout does nothing.
  NavigationView(const Rect& frame, std::weak_ptr<NavigationController> owner)
      : View(frame), owner_(std::move(owner)) {}
  void layoutSubviews() override {
    if (auto nav = owner_.lock()) nav->layoutViews();
  }

 private:
  std::weak_ptr<NavigationController> owner_;
};

}  // namespace

NavigationController::NavigationController() : NavigationController(BarFactory()) {}

NavigationController::NavigationController(const BarFactory& makeBar) {
  Rect frame(0, kStatusBarHeight, 320, NavigationBar::kHeight);
  // An empty factory and a factory that returns nullptr both end in a plain bar, so the other
  // methods use bar_ without a null check.
  bar_ = makeBar ? makeBar(frame) : nullptr;
  if (!bar_) bar_ = std::make_shared<NavigationBar>(frame);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

void NavigationController::loadView() {
  auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
  setView(std::make_shared<NavigationView>(Rect(0, 0, 320, 480), self));
  view()->setBackgroundColor(Color::white());
  // The controller owns the bar and the bar owns this handler, so a strong capture would form a
  // cycle.
  std::weak_ptr<NavigationController> weak = self;
  bar_->setBackHandler([weak] {
    if (auto nav = weak.lock()) nav->popViewControllerAnimated(true);
  });
  if (auto top = topViewController()) view()->addSubview(top->view());
  view()->addSubview(bar_);
  bar_->setHidden(barHidden_);
  layoutViews();
}

void NavigationController::layoutViews() {
  if (!isViewLoaded()) return;
  const auto& v = view();
  Rect b = v->bounds();
  // Under the status bar when the view starts at the top of its superview. (Where its
  // ancestors are on screen does not count, so that a stack inside a panel that slides keeps
  // its bar in place.)
  double top = v->frame().y() <= 0 ? kStatusBarHeight : 0;
  bar_->setBackgroundExtension(top);
  bar_->setFrame(Rect(b.x(), b.y() + top, b.width(), NavigationBar::kHeight));
  bar_->setHidden(barHidden_);
  if (bar_->superview() == v) v->bringSubviewToFront(bar_.get());
  auto controller = topViewController();
  // The top's view may not be in place yet: transition() replaces the stack before it swaps views,
  // and a callback in between can get here through setNavigationBarHidden(). Then only the bar is
  // placed.
  if (!controller || !controller->isViewLoaded() || controller->view()->superview() != v) return;
  Rect content = b;
  // For a 320 x 480 view at the top of its superview, top is 20 and below is 64, so the content
  // starts at 64 and is 416 high. A view shorter than 64 gives height 0, not a negative one.
  if (!barHidden_ && !(controller->edgesForExtendedLayout() & RectEdgeTop)) {
    double below = top + NavigationBar::kHeight;
    content = Rect(b.x(), b.y() + below, b.width(), std::max(0.0, b.height() - below));
  }
  controller->view()->setFrame(content);
}

void NavigationController::updateBarItems(bool animated) {
  std::vector<std::shared_ptr<NavigationItem>> items;
  items.reserve(stack_.size());
  // Items keep the stack's order, since the bar shows the last one and takes its back button from
  // the one beneath.
  for (auto& c : stack_) items.push_back(c->navigationItem());
  bar_->setItems(std::move(items), animated);
}

void NavigationController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
  // Null entries go first because transition() dereferences each controller.
  controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr),
                    controllers.end());
  transition(std::move(controllers), animated);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
  if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
  auto next = stack_;
  next.push_back(controller);
  transition(std::move(next), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() < 2) return nullptr;
  auto popped = stack_.back();
  auto next = stack_;
  next.pop_back();
  transition(std::move(next), animated);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
  if (stack_.size() < 2) return {};
  // With A, B, C on the stack, this returns B, C, lowest first.
  std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
  transition({stack_.front()}, animated);
  return popped;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  (void)animated;
  barHidden_ = hidden;
  // Set here too, since layoutViews() returns early while the view is not loaded.
  bar_->setHidden(hidden);
  layoutViews();
}

void NavigationController::viewWillAppear(bool animated) {
  if (auto top = topViewController()) top->viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated) {
  if (auto top = topViewController()) top->viewDidAppear(animated);
}

void NavigationController::viewWillDisappear(bool animated) {
  if (auto top = topViewController()) top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated) {
  if (auto top = topViewController()) top->viewDidDisappear(animated);
}

void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> next,
                                      bool animated) {
  // This copy keeps the old top alive for its disappearance calls after stack_ has let go of it.
  auto oldTop = topViewController();
  auto newTop = next.empty() ? nullptr : next.back();
  // Controllers that leave lose their link to this one; this must run while stack_ still holds the
  // old list.
  for (auto& c : stack_) {
    if (std::find(next.begin(), next.end(), c) == next.end()) c->navigation_.reset();
  }
  auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
  for (auto& c : next) c->navigation_ = self;
  stack_ = std::move(next);
  updateBarItems(animated);
  // Going from A, B, C to A, C changes the bar's items but not the top, so no view moves and no
  // appearance or delegate call is made.
  if (oldTop == newTop) return;
  // One strong reference serves both delegate calls, so the delegate cannot vanish between them.
  auto d = delegate();
  if (oldTop) oldTop->viewWillDisappear(animated);
  if (newTop) newTop->viewWillAppear(animated);
  if (d && newTop) d->willShowViewController(*this, newTop, animated);
  if (isViewLoaded()) {
    if (oldTop && oldTop->isViewLoaded()) oldTop->view()->removeFromSuperview();
    if (newTop) view()->insertSubviewBelow(newTop->view(), bar_.get());
    layoutViews();
  }
  if (oldTop) oldTop->viewDidDisappear(animated);
  if (newTop) newTop->viewDidAppear(animated);
  if (d && newTop) d->didShowViewController(*this, newTop, animated);
}

}  // namespace ui
