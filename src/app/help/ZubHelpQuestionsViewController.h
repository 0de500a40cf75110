#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class GradientLayer;
}

// One category's example questions under the help panel's white bar: the category's title as the
// screen's title, its description above the rows, and one row per question. Choosing a question
// hands it to `onChoose` (the panel closes and asks it). Elements of "questions" that are not
// strings show as empty rows and are never asked. Main loop only.
//
//   auto list = std::make_shared<ZubHelpQuestionsViewController>(category);
//   list->setOnChoose([weak](const std::string& q) { ... });
class ZubHelpQuestionsViewController : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 50;
  static constexpr double kTutorialHeaderHeight = 120;
  // The question bubbles' pictures leave this much room above and below the bubble in each row,
  // so the bubbles stand twice as far apart. The description keeps the same room under it.
  static constexpr double kBubbleInset = 5;

  explicit ZubHelpQuestionsViewController(nlohmann::json typeDictionary);

  const nlohmann::json& typeDictionary() const { return typeDictionary_; }
  bool isTutorial() const { return isTutorial_; }
  void setIsTutorial(bool value) { isTutorial_ = value; }
  // Tutorial mode: whether the status bar is drawn over the page, which then starts that much
  // lower (the bottom edge stays). Only before the view loads.
  bool statusBarOverContent() const { return statusBarOverContent_; }
  void setStatusBarOverContent(bool value) { statusBarOverContent_ = value; }
  void setOnChoose(std::function<void(const std::string&)> onChoose) {
    onChoose_ = std::move(onChoose);
  }
  // Tutorial mode: what the close button does (dismiss the tutorial).
  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  // Tutorial mode: back to the categories.
  void previous();

  // The category's questions, and one of them ("" when it is not a string).
  size_t questionCount() const;
  std::string question(size_t index) const;

  void viewWillAppear(bool animated) override;

  size_t numberOfRowsInSection(ui::TableView& tableView, size_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  void willDisplayCell(ui::TableView& tableView, ui::TableViewCell& cell,
                       ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

 protected:
  void viewDidLoad() override;

 private:
  std::string text(const char* key) const;
  // The layout of a page of the tutorial, under no bar.
  void viewDidLoadInTutorial();
  // The fade at the table's top and bottom edges, made once.
  void makeMaskIfNeeded();

  nlohmann::json typeDictionary_;
  bool isTutorial_ = false;
  bool statusBarOverContent_ = true;
  std::function<void(const std::string&)> onChoose_;
  std::function<void()> onClose_;
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::GradientLayer> maskLayer_;
};
