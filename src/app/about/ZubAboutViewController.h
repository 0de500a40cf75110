#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/ActionSheet.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

class ZubWebBrowserScreen;

// The options screen: three rows that open the about, privacy and credits pages in the in-app
// browser (without its toolbar buttons), and a history card whose "clear all" button, once
// confirmed, empties the conversation. It stores nothing; every visit makes a new one.
// Main loop only.
class ZubAboutViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::ActionSheetDelegate {
 public:
  struct Row {
    std::string titleKey;
    std::string icon;
    std::string url;
    bool hideNavigation = true;
  };
  // The rows for the answer service's base address (".../app-service/"): its "about.html", the
  // same scheme and host's "/privacy", and its "credits.html". No rows for a base that is not an
  // absolute http or https URL.
  static std::vector<Row> rowsForServiceBase(const std::string& serviceBase);

  struct Dependencies {
    std::string serviceBase;
    std::function<std::shared_ptr<ZubWebBrowserScreen>(bool navigationHidden)> makeBrowser;
    // Empties the conversation and the store.
    std::function<void()> clearConversation;
    // The view the confirmation sheet rises over (the main screen's); null: this screen's.
    std::function<std::shared_ptr<ui::View>()> sheetHost;
  };
  static std::shared_ptr<ZubAboutViewController> create(Dependencies dependencies);

  const std::vector<Row>& rows() const { return rows_; }
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<ui::Button>& historyButton() const { return historyButton_; }
  // The confirmation sheet last shown, or null.
  const std::shared_ptr<ui::ActionSheet>& confirmation() const { return sheet_; }

  // Asks for confirmation before clearing the conversation.
  void handleClear(ui::Control& sender);

  // ui::TableViewDataSource / ui::TableViewDelegate
  size_t numberOfRowsInSection(ui::TableView& tableView, size_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  // ui::ActionSheetDelegate
  void actionSheetDidDismissWithButtonIndex(ui::ActionSheet& sheet, long index) override;

  void viewWillAppear(bool animated) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  struct Private {};

 public:
  ZubAboutViewController(Private, Dependencies dependencies);

 private:
  std::shared_ptr<ui::View> makeHeader();
  std::shared_ptr<ui::View> makeFooter();

  Dependencies dependencies_;
  std::vector<Row> rows_;
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::Button> historyButton_;
  std::shared_ptr<ui::ActionSheet> sheet_;
};
