#include "ui/NavigationController.h"

#include <algorithm>

namespace ui {

std::shared_ptr<ViewController> NavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

void NavigationController::loadView() {
  ViewController::loadView();
  if (auto top = topViewController()) view()->addSubview(top->view());
}

void NavigationController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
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
  std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
  transition({stack_.front()}, animated);
  return popped;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  (void)animated;
  barHidden_ = hidden;
}

void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> next,
                                      bool animated) {
  auto oldTop = topViewController();
  auto newTop = next.empty() ? nullptr : next.back();
  for (auto& c : stack_) {
    if (std::find(next.begin(), next.end(), c) == next.end()) c->navigation_.reset();
  }
  auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
  for (auto& c : next) c->navigation_ = self;
  stack_ = std::move(next);
  if (oldTop == newTop) return;
  auto d = delegate();
  if (oldTop) oldTop->viewWillDisappear(animated);
  if (newTop) newTop->viewWillAppear(animated);
  if (d && newTop) d->willShowViewController(*this, newTop, animated);
  if (isViewLoaded()) {
    if (oldTop && oldTop->isViewLoaded()) oldTop->view()->removeFromSuperview();
    if (newTop) {
      newTop->view()->setFrame(view()->bounds());
      view()->addSubview(newTop->view());
    }
  }
  if (oldTop) oldTop->viewDidDisappear(animated);
  if (newTop) newTop->viewDidAppear(animated);
  if (d && newTop) d->didShowViewController(*this, newTop, animated);
}

}  // namespace ui
