#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/NavigationItem.h"
#include "ui/View.h"

namespace ui {

class NavigationController;

// Edges of a screen whose view reaches under the bars (bits).
enum RectEdges : unsigned {
  RectEdgeNone = 0,
  RectEdgeTop = 1 << 0,
  RectEdgeLeft = 1 << 1,
  RectEdgeBottom = 1 << 2,
  RectEdgeRight = 1 << 3,
  RectEdgeAll = 0xF,
};

enum class StatusBarStyle { Default = 0, LightContent = 1 };

// Owns one screen's view, made on first use (loadView, then viewDidLoad), and hears when the
// view appears and disappears, and of touches its view passes on. Child controllers are kept in
// order. Main loop only.
//
// Appearance reaches a whole tree of controllers: the base viewWillAppear, viewDidAppear,
// viewWillDisappear and viewDidDisappear tell each child controller the same, in child order.
// A subclass that overrides one of them calls the base method to keep its children told (where
// in its override it calls it decides whether the children hear before or after it). A
// navigation controller tells only its top controller, as it tells its stack itself when the
// top changes. Whoever shows or hides a controller's view calls these on that controller only:
// a window for its root controller, a navigation controller for its top.
//
//   void ConversationController::viewDidAppear(bool animated) {
//     ViewController::viewDidAppear(animated);  // the panels hear too
//     startTimers();
//   }
class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController() = default;
  virtual ~ViewController() = default;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The view, loading it first when needed.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view);

  const std::string& title() const { return title_; }
  // Also the navigation item's title.
  void setTitle(std::string title);

  // What a navigation bar shows while this controller is on top (made on first use).
  const std::shared_ptr<NavigationItem>& navigationItem();

  // The edges along which the view reaches under a navigation bar (all by default); without the
  // top edge a navigation controller places the view below its bar.
  unsigned edgesForExtendedLayout() const { return extendedEdges_; }
  void setEdgesForExtendedLayout(unsigned edges) { extendedEdges_ = edges; }

  // The status bar's look while this controller decides it (the default style).
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  // Asks the root of this controller's parent chain for its preferred style and shows it.
  void setNeedsStatusBarAppearanceUpdate();
  // The style shown now (process-wide; the default style until a controller asked).
  static StatusBarStyle statusBarStyle();

  // The navigation controller whose stack holds this controller (or an ancestor), or nullptr.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
    return children_;
  }
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();

  // Touches that reached the view without being handled (the responder chain); the defaults
  // pass them on to the view's superview.
  virtual void touchesBegan(const TouchSet& touches, const Event* event);
  virtual void touchesMoved(const TouchSet& touches, const Event* event);
  virtual void touchesEnded(const TouchSet& touches, const Event* event);
  virtual void touchesCancelled(const TouchSet& touches, const Event* event);

  // Appearance callbacks; the defaults pass the call on to each child controller in order.
  virtual void viewWillAppear(bool animated);
  virtual void viewDidAppear(bool animated);
  virtual void viewWillDisappear(bool animated);
  virtual void viewDidDisappear(bool animated);

 protected:
  // Makes the view; the default makes a plain white view of the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}

 private:
  friend class NavigationController;
  std::shared_ptr<View> view_;
  std::string title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  unsigned extendedEdges_ = RectEdgeAll;
  std::weak_ptr<ViewController> parent_;
  std::weak_ptr<NavigationController> navigation_;
  std::vector<std::shared_ptr<ViewController>> children_;
};

}  // namespace ui
