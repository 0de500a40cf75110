#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/NavigationBar.h"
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

// A stack of controllers of which the top one's view is shown, under a navigation bar that shows
// the stack's navigation items (its back button pops). A change of the top tells, in order: the
// old top viewWillDisappear, the new top viewWillAppear, the delegate willShowViewController;
// then, with the bar's items set and the views swapped, the old top viewDidDisappear, the new top
// viewDidAppear and the delegate didShowViewController. The swap is immediate (animated or not).
// The bar sits at the top of the view, below the status bar when the view starts at the top of
// its superview; the top controller's view fills the view, or starts below a shown bar when the
// controller does not extend its top edge. The delegate is a weak reference. The navigation
// controller's own appearance calls reach only its top controller (the rest of the stack is not
// on screen). Main loop only.
//
//   auto nav = std::make_shared<NavigationController>(
//       NavigationController::navigationBarClass<ConversationBar>());
//   nav->setViewControllers({conversation}, false);
class NavigationController : public ViewController {
 public:
  static constexpr double kStatusBarHeight = 20;
  using BarFactory = std::function<std::shared_ptr<NavigationBar>(const Rect& frame)>;

  // A navigation controller with a plain NavigationBar, or with the bar `makeBar` makes.
  NavigationController();
  explicit NavigationController(const BarFactory& makeBar);
  // Makes bars of class `Bar` (constructed from a frame).
  template <class Bar>
  static BarFactory navigationBarClass() {
    return [](const Rect& frame) { return std::make_shared<Bar>(frame); };
  }

  const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }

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
  // Hides or shows the bar (at once, animated or not) and lays the top view out again.
  void setNavigationBarHidden(bool hidden, bool animated);
  // Places the bar and the top controller's view (also done whenever the view lays out).
  void layoutViews();

  // Tell the top controller (not the child controllers, not the rest of the stack).
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }

 protected:
  void loadView() override;

 private:
  void transition(std::vector<std::shared_ptr<ViewController>> next, bool animated);
  void updateBarItems(bool animated);

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  bool barHidden_ = false;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace ui
