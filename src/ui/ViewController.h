#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

class NavigationController;

// Owns one screen's view, made on first use (loadView, then viewDidLoad), and hears when the
// view appears and disappears. Child controllers are kept in order. Main loop only.
class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController() = default;
  virtual ~ViewController() = default;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The view, loading it first when needed.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // The navigation controller whose stack holds this controller (or an ancestor), or nullptr.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
    return children_;
  }
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();

  // Appearance callbacks (the defaults do nothing).
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }

 protected:
  // Makes the view; the default makes a plain white view of the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}

 private:
  friend class NavigationController;
  std::shared_ptr<View> view_;
  std::string title_;
  std::weak_ptr<ViewController> parent_;
  std::weak_ptr<NavigationController> navigation_;
  std::vector<std::shared_ptr<ViewController>> children_;
};

}  // namespace ui
