/*
 * Ties a controller to its view, its child controllers and the navigation controller above it. The
 * view is made on the first call of view(), and setView keeps the view's link back to its
 * controller in step. Appearance calls go down the tree of children, while touches and the search
 * for a navigation controller go up. Children are held strongly and parents weakly, so a tree of
 * controllers does not keep itself alive.
 */
#include "ui/ViewController.h"

#include <algorithm>

#include "ui/NavigationController.h"

namespace ui {

const std::shared_ptr<View>& ViewController::view() {
  if (!view_) {
    // view_ is still null here, so an override of loadView has to call setView before it uses
    // view(), or the two would call each other without end.
    loadView();
    if (!view_) setView(std::make_shared<View>(Rect(0, 0, 320, 480)));
    // Runs with view_ in place, so view() can be used inside it without loading again.
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  // The old view's link is cleared only if it still names this controller; another one may have
  // taken that view over.
  if (view_ && view_ != view && view_->viewController().get() == this) {
    view_->setViewController({});
  }
  view_ = std::move(view);
  // The weak pointer is empty unless a shared_ptr already owns this controller, so a call from a
  // constructor would leave the view without its link.
  if (view_) view_->setViewController(weak_from_this());
}

void ViewController::loadView() {
  setView(std::make_shared<View>(Rect(0, 0, 320, 480)));
  view_->setBackgroundColor(Color::white());
}

void ViewController::touchesBegan(const TouchSet& touches, const Event* event) {
  // Reads view_ directly, so that a passing touch does not load a view.
  if (auto parent = view_ ? view_->superview() : nullptr) parent->touchesBegan(touches, event);
}

void ViewController::touchesMoved(const TouchSet& touches, const Event* event) {
  if (auto parent = view_ ? view_->superview() : nullptr) parent->touchesMoved(touches, event);
}

void ViewController::touchesEnded(const TouchSet& touches, const Event* event) {
  if (auto parent = view_ ? view_->superview() : nullptr) parent->touchesEnded(touches, event);
}

void ViewController::touchesCancelled(const TouchSet& touches, const Event* event) {
  if (auto parent = view_ ? view_->superview() : nullptr) parent->touchesCancelled(touches, event);
}

// The children are copied first: a child may leave its parent while it is told.
void ViewController::viewWillAppear(bool animated) {
  for (const auto& child : std::vector(children_)) child->viewWillAppear(animated);
}

void ViewController::viewDidAppear(bool animated) {
  for (const auto& child : std::vector(children_)) child->viewDidAppear(animated);
}

void ViewController::viewWillDisappear(bool animated) {
  for (const auto& child : std::vector(children_)) child->viewWillDisappear(animated);
}

void ViewController::viewDidDisappear(bool animated) {
  for (const auto& child : std::vector(children_)) child->viewDidDisappear(animated);
}

namespace {
StatusBarStyle gStatusBarStyle = StatusBarStyle::Default;
}  // namespace

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  // title_ is set first because navigationItem() builds a missing item from it.
  navigationItem()->setTitle(title_);
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem() {
  if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
  return navigationItem_;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
  // Controllers on a navigation stack count as children of the navigation controller.
  std::shared_ptr<ViewController> root = shared_from_this();
  while (true) {
    std::shared_ptr<ViewController> next = root->parentViewController();
    if (!next) next = root->navigation_.lock();
    if (!next) break;
    root = next;
  }
  // The outermost controller decides: for a child of a controller on a navigation stack, that is
  // the navigation controller or whatever holds it.
  gStatusBarStyle = root->preferredStatusBarStyle();
}

StatusBarStyle ViewController::statusBarStyle() { return gStatusBarStyle; }

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  if (auto nav = navigation_.lock()) return nav;
  // A child has no stack of its own to name, so the question climbs through its parents until one
  // is on a stack.
  if (auto parent = parent_.lock()) return parent->navigationController();
  return nullptr;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  // Keeps a child under one parent and listed once; adding it again to the same parent moves it to
  // the end.
  child->removeFromParentViewController();
  child->parent_ = weak_from_this();
  children_.push_back(child);
}

void ViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  parent_.reset();
  if (!parent) return;
  auto& list = parent->children_;
  // Comes last because the list may hold the last reference to this controller.
  list.erase(std::remove_if(list.begin(), list.end(), [&](auto& c) { return c.get() == this; }),
             list.end());
}

}  // namespace ui
