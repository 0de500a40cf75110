#pragma once

#include <memory>
#include <vector>

#include "ui/ViewController.h"

namespace ui {

class NavigationController;

// Told before and after a navigation controller shows a controller. Main loop only.
class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void willShowViewController(NavigationController& nav,
                                      const std::shared_ptr<ViewController>& controller,
                                      bool animated) {
    (void)nav, (void)controller, (void)animated;
  }
  virtual void didShowViewController(NavigationController& nav,
                                     const std::shared_ptr<ViewController>& controller,
                                     bool animated) {
    (void)nav, (void)controller, (void)animated;
  }
};

// A stack of controllers of which the top one's view is shown. A change of the top tells, in
// order: the old top viewWillDisappear, the new top viewWillAppear, the delegate
// willShowViewController; then, with the views swapped, the old top viewDidDisappear, the new top
// viewDidAppear and the delegate didShowViewController. The swap is immediate (animated or not).
// The delegate is a weak reference. Main loop only.
class NavigationController : public ViewController {
 public:
  NavigationController() = default;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  std::shared_ptr<ViewController> topViewController() const;
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
  // Pushing a controller that is already on the stack is ignored.
  void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
  // The popped controller; nullptr when only the root is left.
  std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
  // The controllers taken off above the root.
  std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated);

  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }

 protected:
  void loadView() override;

 private:
  void transition(std::vector<std::shared_ptr<ViewController>> next, bool animated);

  std::vector<std::shared_ptr<ViewController>> stack_;
  bool barHidden_ = false;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace ui
