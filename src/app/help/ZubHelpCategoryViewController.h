#pragma once

#include <memory>

#include "ui/ViewController.h"

namespace ui {
class Button;
class Control;
class Event;
class GradientLayer;
class TableView;
}  // namespace ui
class ZubHelpViewController;

// The bottom of the help panel's stack: the table of categories (whose rows and selection belong
// to the panel) and, in the bottom right corner, the "Using Zub" ribbon that a tap or a drag to
// the left turns into the tutorial. The ribbon never moves right of its rest position; dragged
// more than kRibbonPull points left it slides the tutorial in at once. The stack's bar hides while
// this list is on top. Main loop only.
//
//   auto list = std::make_shared<ZubHelpCategoryViewController>();
//   list->setHelpViewController(panel);   // held weakly: the panel owns its stack
class ZubHelpCategoryViewController : public ui::ViewController {
 public:
  static constexpr double kRibbonRestInset = 128;
  static constexpr double kRibbonPull = 36;
  static constexpr double kRibbonReturn = 0.3;
  static constexpr const char* kRibbonTitle = "Using Zub";

  std::shared_ptr<ZubHelpViewController> helpViewController() const { return help_.lock(); }
  void setHelpViewController(const std::shared_ptr<ZubHelpViewController>& help) { help_ = help; }

  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<ui::Button>& ribbonButton() const { return ribbonButton_; }
  const std::shared_ptr<ui::GradientLayer>& maskLayer() const { return maskLayer_; }
  // The ribbon's x at rest.
  double ribbonRest();

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The ribbon's actions; each takes the horizontal move of the touch from the event.
  void ribbonDragged(const ui::Event* event);
  void ribbonTouchUpInside();
  void ribbonTouchUpOutside();

 protected:
  void loadView() override;

 private:
  void returnRibbon();
  // The fade along the table's bottom edge, made once.
  void makeMaskIfNeeded();

  std::weak_ptr<ZubHelpViewController> help_;
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::Button> ribbonButton_;
  std::shared_ptr<ui::GradientLayer> maskLayer_;
  bool isDrag_ = false;
  double delta_ = 0;
};
