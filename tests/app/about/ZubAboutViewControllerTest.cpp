// The options screen: its rows from the configured service base, the pages they open, and the
// confirmed clearing of the conversation.
#include "app/about/ZubAboutViewController.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/about/ZubAboutTableViewCell.h"
#include "app/interfaces/ZubWebBrowserScreen.h"
#include "platform/StringTable.h"
#include "support/VirtualTimeTest.h"
#include "ui/HeadlessHost.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace {

TEST(ZubAboutRowsTest, BuildsThePagesFromTheServiceBase) {
  struct Case {
    const char* base;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {"https://answers.example.com/app-service/",
       {"https://answers.example.com/app-service/about.html", "https://answers.example.com/privacy",
        "https://answers.example.com/app-service/credits.html"}},
      {"http://127.0.0.1:8080/app-service",
       {"http://127.0.0.1:8080/app-service/about.html", "http://127.0.0.1:8080/privacy",
        "http://127.0.0.1:8080/app-service/credits.html"}},
      {"ftp://answers.example.com/app-service/", {}},
      {"not a url", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto rows = ZubAboutViewController::rowsForServiceBase(c.base);
    std::vector<std::string> urls;
    for (const auto& row : rows) {
      urls.push_back(row.url);
      EXPECT_TRUE(row.hideNavigation);
    }
    EXPECT_EQ(urls, c.urls) << c.base;
  }
  auto rows = ZubAboutViewController::rowsForServiceBase("https://a.example/app-service/");
  // ASSERT, because the lines below index the rows and would read past the end of a shorter list.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].titleKey, "MENU_ABOUT");
  EXPECT_EQ(rows[0].icon, "zub");
  EXPECT_EQ(rows[1].titleKey, "MENU_PRIVACY");
  EXPECT_EQ(rows[1].icon, "privacy");
  EXPECT_EQ(rows[2].titleKey, "MENU_CREDITS");
}

// Stands in for the browser screen: it notes the URLs it is told to load and reports the flag it
// was made with, so a test can see both what a row opened and whether the controls were to be
// hidden.
class FakeBrowser : public ZubWebBrowserScreen {
 public:
  explicit FakeBrowser(bool hidden) : hidden_(hidden) {}
  void loadUrl(const platform::Url& url) override { loaded.push_back(url.absoluteString()); }
  void goBack() override {}
  void goForward() override {}
  void refresh() override {}
  void stopLoading() override {}
  bool navigationHidden() const override { return hidden_; }
  std::vector<std::string> loaded;

 private:
  bool hidden_;
};

// Puts the options screen into a navigation controller and a window, with the browser factory and
// the clearing callback replaced by recorders. Tests drive the screen through its table and button
// handlers and read the results from `browsers` and `clears`.
class ZubAboutScreenTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    ZubAboutViewController::Dependencies dependencies;
    dependencies.serviceBase = "https://answers.example.com/app-service/";
    // Each browser is kept in `browsers` as well as handed to the screen, so the test can inspect
    // the same object that was pushed.
    dependencies.makeBrowser = [this](bool hidden) {
      browsers.push_back(std::make_shared<FakeBrowser>(hidden));
      return browsers.back();
    };
    dependencies.clearConversation = [this] { ++clears; };
    about = ZubAboutViewController::create(dependencies);
    navigation = std::make_shared<ui::NavigationController>();
    navigation->setViewControllers({about}, false);
    window->setRootViewController(navigation);
    window->makeKeyWindow();
    // Lets half a second pass on the host after the window is set up, before the test body starts.
    host.advance(0.5);
  }

  // Opens the confirmation through the button's handler and answers it. The last button is taken
  // as the one that cancels. The handler is called directly, so this works even while the button
  // is disabled, which the clearing test relies on. A failed ASSERT leaves this helper but not the
  // calling test.
  void confirm(bool destroy) {
    about->handleClear(*about->historyButton());
    auto sheet = about->confirmation();
    ASSERT_TRUE(sheet && sheet->isVisible());
    sheet->dismissWithClickedButtonIndex(
        destroy ? sheet->destructiveButtonIndex() : sheet->numberOfButtons() - 1, false);
  }

  // Must stay above `host`, whose initializer uses it: members are initialized in the order of
  // declaration.
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  ui::HeadlessHost host{window};
  std::shared_ptr<ui::NavigationController> navigation;
  std::shared_ptr<ZubAboutViewController> about;
  std::vector<std::shared_ptr<FakeBrowser>> browsers;
  int clears = 0;
};

// Follows a row from its table cell to the page it opens. The cell's image name is the row's icon
// with "grey-" in front, so "privacy" shows as "grey-privacy", and its text is the localized form
// of the title key.
TEST_F(ZubAboutScreenTest, ShowsThreeRowsThatOpenTheirPagesWithoutBrowserControls) {
  auto& table = *about->tableView();
  ASSERT_EQ(about->numberOfRowsInSection(table, 0), 3u);
  const char* titles[] = {"MENU_ABOUT", "MENU_PRIVACY", "MENU_CREDITS"};
  const char* icons[] = {"grey-zub", "grey-privacy", "grey-credits"};
  for (size_t row = 0; row < 3; ++row) {
    auto cell = std::dynamic_pointer_cast<ZubAboutTableViewCell>(
        about->cellForRowAtIndexPath(table, {0, row}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), platform::StringTable::localizedString(titles[row]));
    EXPECT_EQ(cell->iconView()->image(), ui::Image::named(icons[row]));
  }

  // Selecting row 1 must create one browser, load the privacy page in it and push that same object
  // on the navigation stack.
  about->didSelectRowAtIndexPath(table, {0, 1});
  ASSERT_EQ(browsers.size(), 1u);
  EXPECT_TRUE(browsers[0]->navigationHidden());
  EXPECT_EQ(browsers[0]->loaded, std::vector<std::string>{"https://answers.example.com/privacy"});
  EXPECT_EQ(navigation->topViewController(), browsers[0]);
}

// Cancelling comes first, to show that opening the sheet alone clears nothing and leaves the
// button enabled. After the confirmed clearing the button is disabled and the callback count stays
// at 1.
TEST_F(ZubAboutScreenTest, AConfirmedClearingEmptiesTheConversationOnce) {
  confirm(false);
  EXPECT_EQ(clears, 0);
  EXPECT_TRUE(about->historyButton()->isEnabled());

  confirm(true);
  EXPECT_EQ(clears, 1);
  EXPECT_FALSE(about->historyButton()->isEnabled());

  // A second confirmation in the same visit changes nothing more.
  confirm(true);
  EXPECT_EQ(clears, 1);
}

}  // namespace
