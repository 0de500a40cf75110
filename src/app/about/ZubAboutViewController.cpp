/*
 * Shows the options table and carries out its two kinds of action. The rows are computed once, in
 * the constructor, from the service's base address; loadView makes the table, and viewDidLoad
 * styles it and connects this object as data source and delegate. A tapped row takes a browser
 * from the dependencies, pushes it and gives it the row's address. The clear button runs through
 * handleClear, the confirmation sheet and the dismissal callback, and the conversation is cleared
 * only in that last step.
 */
#include "app/about/ZubAboutViewController.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/ZubColors.h"
#include "app/about/ZubAboutTableViewCell.h"
#include "app/interfaces/ZubWebBrowserScreen.h"
#include "app/main/ZubNavigationBar.h"
#include "platform/StringTable.h"
#include "platform/Url.h"
#include "ui/BarButtonItem.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"

namespace {

std::string text(const char* key) { return platform::StringTable::localizedString(key); }

// Returns a framed view even when the picture is not found, so callers can add the result without
// testing it.
std::shared_ptr<ui::ImageView> stretched(const char* name, int left, int top,
                                         const ui::Rect& frame) {
  auto image = ui::Image::named(name);
  auto view = std::make_shared<ui::ImageView>(image ? image->stretchable(left, top) : nullptr);
  view->setFrame(frame);
  return view;
}

}  // namespace

// Only the scheme, host, port and path of the base are used. With the path "/app-service" the
// about page becomes "/app-service/about.html" and the credits page "/app-service/credits.html",
// while the privacy page sits at "/privacy", outside that directory.
std::vector<ZubAboutViewController::Row> ZubAboutViewController::rowsForServiceBase(
    const std::string& serviceBase) {
  auto base = platform::Url::parse(serviceBase);
  if (!base) return {};
  std::string scheme = base->scheme();
  // The lowercase copy serves the comparison alone, so "HTTPS" is accepted too. The lambda takes
  // an unsigned char because std::tolower is undefined for negative values other than EOF.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if ((scheme != "http" && scheme != "https") || base->host().empty()) return {};
  std::string origin = base->scheme() + "://" + base->host();
  // A colon within the host marks an IPv6 literal, which needs brackets to keep its colons apart
  // from the one before the port.
  if (base->host().find(':') != std::string::npos)
    origin = base->scheme() + "://[" + base->host() + "]";
  if (base->port()) origin += ":" + std::to_string(*base->port());
  std::string directory = origin + base->path();
  // Without this slash the file name would run into the last path segment, as in
  // "/app-serviceabout.html".
  if (directory.empty() || directory.back() != '/') directory += '/';
  return {
      {"MENU_ABOUT", "zub", directory + "about.html", true},
      {"MENU_PRIVACY", "privacy", origin + "/privacy", true},
      {"MENU_CREDITS", "credits", directory + "credits.html", true},
  };
}

// The object must be owned by a shared_ptr, because viewDidLoad, makeFooter and handleClear call
// shared_from_this. The private tag type keeps outside code from using the public constructor,
// which std::make_shared needs.
std::shared_ptr<ZubAboutViewController> ZubAboutViewController::create(Dependencies dependencies) {
  return std::make_shared<ZubAboutViewController>(Private{}, std::move(dependencies));
}

// The rows are read from the member, since the parameter has already been moved from. This relies
// on dependencies_ being declared before rows_ in the class.
ZubAboutViewController::ZubAboutViewController(Private, Dependencies dependencies)
    : dependencies_(std::move(dependencies)), rows_(rowsForServiceBase(dependencies_.serviceBase)) {
  setEdgesForExtendedLayout(ui::RectEdgeNone);
}

void ZubAboutViewController::loadView() {
  tableView_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 568));
  tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  setView(tableView_);
}

void ZubAboutViewController::viewDidLoad() {
  auto title = std::make_shared<ui::Label>(ui::Rect(0, 0, 100, 20));
  title->setBackgroundColor(ui::Color());
  title->setFont(ui::Font::boldSystemFont(17));
  title->setTextAlignment(ui::TextAlignment::Center);
  title->setTextColor(ZubColors::zubGreyBlackColor());
  title->setText(text("MENU_OPTIONS"));
  navigationItem()->setTitleView(title);
  navigationItem()->setBackBarButtonItem(std::make_shared<ui::BarButtonItem>(
      ui::Image::named("back_options"), ui::BarButtonItemStyle::Bordered));

  auto self = std::static_pointer_cast<ZubAboutViewController>(shared_from_this());
  tableView_->setSeparatorColor(ui::Color::white());
  tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView_->setBackgroundColor(ui::Color::white());
  // The top of the card starts below the navigation bar's shadow.
  tableView_->setContentInset({ZubNavigationBar::kShadowHeight, 0, 0, 0});
  // The matching negative offset starts the table at its very top, with the inset strip in view
  // above the header.
  tableView_->setContentOffset({0, -ZubNavigationBar::kShadowHeight});
  tableView_->setRowHeight(44);
  tableView_->setSectionHeaderHeight(0);
  tableView_->setSectionFooterHeight(0);
  tableView_->setTableHeaderView(makeHeader());
  tableView_->setTableFooterView(makeFooter());
  tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView_->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
}

// The picture starts at 8 and is 11 high, so it ends at 19, the header's own height, and meets the
// first row without a gap.
std::shared_ptr<ui::View> ZubAboutViewController::makeHeader() {
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 19));
  header->setClipsToBounds(true);
  header->addSubview(stretched("answer-background-top-alternate", 64, 7, ui::Rect(8, 8, 304, 11)));
  return header;
}

// Stacks two card parts: the rows' bottom edge from 0 to 13, then, after a 10-point gap, the
// history card from 23 to 59 with its bottom edge from 59 to 69, the footer's full height. It also
// creates historyButton_, which the sheet callback later disables.
std::shared_ptr<ui::View> ZubAboutViewController::makeFooter() {
  auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 69));
  footer->setClipsToBounds(true);
  auto rowsBottom = stretched("answer-background-bottom", 64, 1, ui::Rect(8, 0, 304, 13));
  rowsBottom->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  footer->addSubview(rowsBottom);
  footer->addSubview(stretched("answer-background-top-alternate", 64, 7, ui::Rect(8, 23, 304, 36)));
  footer->addSubview(stretched("answer-background-bottom", 64, 1, ui::Rect(8, 59, 304, 10)));

  auto label = std::make_shared<ui::Label>(ui::Rect(19, 37, 146, 17));
  label->setFont(ui::Font::systemFont(15));
  label->setTextColor(ZubColors::zubGreyBlackColor());
  // Clear, as the rows' labels: the card it lies on is white, where a grey box would show.
  label->setBackgroundColor(ui::Color());
  label->setText(text("SETTINGS_HISTORY"));
  footer->addSubview(label);

  historyButton_ = std::make_shared<ui::Button>(ui::Rect(197, 24, 101, 44));
  historyButton_->setTitle(text("SETTINGS_CLEAR_ALL"), ui::ControlStateNormal);
  historyButton_->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
  historyButton_->titleLabel()->setFont(ui::Font::systemFont(15));
  auto grey = ui::Image::named("grey-button");
  historyButton_->setBackgroundImage(grey ? grey->stretchable(7, 0) : nullptr,
                                     ui::ControlStateNormal);
  historyButton_->setAdjustsImageWhenHighlighted(false);
  historyButton_->setAccessibilityLabel(text("SETTINGS_CLEAR_ALL"));
  // This screen owns the button, so the button gets only a weak reference back; a strong one would
  // make a cycle that keeps both alive.
  std::weak_ptr<ZubAboutViewController> weak =
      std::static_pointer_cast<ZubAboutViewController>(shared_from_this());
  historyButton_->addTarget(weak, &ZubAboutViewController::handleClear,
                            ui::ControlEventTouchUpInside);
  footer->addSubview(historyButton_);

  // The rows' picture at the top edge: its hairline lies above the footer, which clips it, so
  // the last row runs into the card's bottom with no line under it.
  auto edge = std::make_shared<ui::ImageView>(ui::Image::named("conversation-list-background"));
  // Half of the 4 points lie above the footer and are clipped; the lower 2 cover the top of the
  // rows' bottom picture, which was added earlier.
  edge->setFrame(ui::Rect(8, -2, 304, 4));
  footer->addSubview(edge);
  return footer;
}

size_t ZubAboutViewController::numberOfRowsInSection(ui::TableView&, size_t) {
  return rows_.size();
}

std::shared_ptr<ui::TableViewCell> ZubAboutViewController::cellForRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
  auto cell = std::dynamic_pointer_cast<ZubAboutTableViewCell>(
      tableView.dequeueReusableCellWithIdentifier(ZubAboutTableViewCell::kReuseIdentifier));
  // With no cell to reuse the cast yields null and a new cell is made. A row out of range still
  // returns a cell, only an unfilled one.
  if (!cell) cell = std::make_shared<ZubAboutTableViewCell>();
  if (indexPath.row < rows_.size()) {
    const Row& row = rows_[indexPath.row];
    cell->setRow(platform::StringTable::localizedString(row.titleKey), row.icon);
    // Set for each row, false included, because a reused cell may have served as the first row
    // before.
    cell->setIsFirst(indexPath.row == 0);
  }
  return cell;
}

// Nothing is pushed until the address has parsed and both the browser and the navigation
// controller exist, so a step that fails leaves this screen as it was.
void ZubAboutViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
  if (indexPath.row >= rows_.size() || !dependencies_.makeBrowser) return;
  const Row& row = rows_[indexPath.row];
  auto url = platform::Url::parse(row.url);
  if (!url) return;
  auto browser = dependencies_.makeBrowser(row.hideNavigation);
  auto navigation = navigationController();
  if (!browser || !navigation) return;
  navigation->pushViewController(browser, true);
  browser->loadUrl(*url);
}

void ZubAboutViewController::handleClear(ui::Control&) {
  // A second tap while the sheet is up must not replace it with another.
  if (sheet_ && sheet_->isVisible()) return;
  std::weak_ptr<ZubAboutViewController> weak =
      std::static_pointer_cast<ZubAboutViewController>(shared_from_this());
  // The sheet is kept in sheet_, so it too gets only a weak reference to this screen as its
  // delegate. The empty list means no buttons besides cancel and delete.
  sheet_ = std::make_shared<ui::ActionSheet>(text("SETTINGS_DELETE_CONFIRM_TITLE"), weak,
                                             text("BUTTON_CANCEL"), text("BUTTON_DELETE"),
                                             std::vector<std::string>{});
  sheet_->setActionSheetStyle(ui::ActionSheetStyle::Default);
  std::shared_ptr<ui::View> host = dependencies_.sheetHost ? dependencies_.sheetHost() : nullptr;
  sheet_->showInView(host ? host : view());
}

void ZubAboutViewController::actionSheetDidDismissWithButtonIndex(ui::ActionSheet& sheet,
                                                                  long index) {
  // Cancel ends here, and so does any negative index; testing the sign first keeps a negative
  // index from matching a negative destructive index.
  if (index < 0 || index != sheet.destructiveButtonIndex()) return;
  if (!historyButton_ || !historyButton_->isEnabled()) return;
  if (dependencies_.clearConversation) dependencies_.clearConversation();
  // Nothing in this class enables the button again, so the check above lets one confirmed clearing
  // through for each button made.
  historyButton_->setEnabled(false);
}

void ZubAboutViewController::viewWillAppear(bool animated) {
  // The table exists only once loadView has run, hence the test.
  if (tableView_) tableView_->reloadData();
  ui::ViewController::viewWillAppear(animated);
}
