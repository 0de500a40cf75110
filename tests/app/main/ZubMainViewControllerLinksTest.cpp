// The main screen's links and web-browser controls: the routing table of tapped links, tracked
// links followed under an overlay, the in-app browser and its toolbar buttons, the browser box on
// transitions of the inner stack, the screens' timing, and the help panel.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubClassName.h"
#include "app/conversation/ZubConversationViewController.h"
#include "app/interfaces/ZubHelpPanel.h"
#include "app/interfaces/ZubWebBrowserScreen.h"
#include "app/main/MainScreenTestSupport.h"
#include "app/main/ZubLoadingView.h"
#include "app/main/ZubMainToolbar.h"
#include "app/main/ZubReferralFollower.h"
#include "app/main/ZubTextField.h"
#include "app/main/ZubVoiceMeterView.h"
#include "platform/HttpError.h"
#include "platform/StringTable.h"
#include "support/ScopedEnvironment.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ExternalLinkOpener.h"
#include "ui/HeadlessHost.h"
#include "ui/KeyEvent.h"
#include "ui/UrlOpener.h"
#include "ui/Window.h"

namespace {

using mainscreentest::MainScreenFixture;

// Drives a real main screen whose browsers, help panels and link follower are fakes that note what
// they are asked. SetUp puts this host into the environment, which makes links under its /ct path
// tracked ones, and installs an opener that records what would go to the desktop. makeLinkScreen()
// then hands the fakes over through the Services makers and empties the records, so a table test
// can call it for each row. The tests send links, taps, keys or stack changes to the screen, call
// settle() to let animations and queued work finish, and compare the records with the toolbar's
// state.
constexpr const char* kReferralHost = "r.example.com";

// A web browser that notes what it is asked.
class FakeBrowser : public ZubWebBrowserScreen {
 public:
  explicit FakeBrowser(bool navigationHidden = false) : navigationHidden_(navigationHidden) {}
  void loadUrl(const platform::Url& url) override {
    calls.push_back("load " + url.absoluteString());
  }
  void goBack() override { calls.push_back("back"); }
  void goForward() override { calls.push_back("forward"); }
  void refresh() override { calls.push_back("refresh"); }
  void stopLoading() override { calls.push_back("stop"); }
  // Fixed when the fake is made; a browser that answers true keeps the toolbar's browser box away
  // even while it is on top.
  bool navigationHidden() const override { return navigationHidden_; }

  std::vector<std::string> calls;

 private:
  bool navigationHidden_;
};

// Two plain screens of their own classes, timed under their own names.
class FirstPlainScreen : public ui::ViewController {};
// The two need separate types because the metrics are looked up by class name: with a single class
// the stop events of two stacked screens could not be told apart.
class SecondPlainScreen : public ui::ViewController {};

// A help panel that notes whether it was opened fully.
class FakeHelpPanel : public ZubHelpPanel {
 public:
  // Only counts, so a test can tell a panel that was merely put on the screen (0) from one that
  // was opened fully (1).
  void show() override { ++shows; }
  int shows = 0;
};

// A follower whose walks end when the test says.
class FakeFollower : public ZubReferralFollower {
 public:
  FakeFollower() : ZubReferralFollower(Options{}) {}
  bool follow(const platform::Url& url, Completion completion) override {
    // One walk at a time: while a completion is held, a further link is refused and left out of
    // the followed list.
    if (completion_) return false;
    followed.push_back(url.absoluteString());
    completion_ = std::move(completion);
    return true;
  }
  // Drops the completion without calling it, so a cancelled walk reports no outcome.
  void cancel() override { completion_ = nullptr; }
  bool isFollowing() const override { return completion_ != nullptr; }
  // May be called only while a walk is running, since otherwise there is no completion to call.
  // The member is emptied before the call, so that the screen's callback already finds
  // isFollowing() false and could start the next walk from inside it. The explicit null is needed
  // because a moved-from callback is not guaranteed to be empty.
  void end(platform::Result<platform::Url> outcome) {
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    completion(std::move(outcome));
  }

  std::vector<std::string> followed;

 private:
  Completion completion_;
};

class ZubMainLinksTest : public MainScreenFixture {
 public:
  void SetUp() override {
    MainScreenFixture::SetUp();
    environment_.set("ZUB_REFERRAL_HOST", kReferralHost);
    ui::Application::shared().setUrlOpener(opener_);
  }
  void TearDown() override {
    // The application object outlives the test, so the recorder is taken out again before the
    // fixture goes down.
    ui::Application::shared().setUrlOpener(nullptr);
    MainScreenFixture::TearDown();
  }

  // A fresh screen whose browsers, help panels and follower are fakes (no browser maker when
  // `withBrowser` is false).
  void makeLinkScreen(bool withBrowser = true) {
    // The old screen goes first, while the fakes it was given are still held by the fixture; only
    // then are the lists emptied and the follower replaced. The new follower also makes sure that
    // a walk left open by an earlier row cannot block this one.
    screen_.reset();
    browsers_.clear();
    panels_.clear();
    opener_->opened.clear();
    openedURLs_.clear();
    follower_ = std::make_shared<FakeFollower>();
    ZubMainViewController::Services s = services();
    if (withBrowser) {
      // The makers run later, when the screen wants a browser or a panel, and keep what they
      // return in the fixture's lists. The sizes of those lists therefore tell how many the screen
      // has asked for.
      s.makeWebBrowser = [this] {
        browsers_.push_back(std::make_shared<FakeBrowser>());
        return browsers_.back();
      };
    }
    s.makeHelpPanel = [this] {
      panels_.push_back(std::make_shared<FakeHelpPanel>());
      return panels_.back();
    };
    s.makeReferralFollower = [this] { return follower_; };
    screen_ = ZubMainViewController::create(s);
    // Asked for only to load the view: before that the screen has no query field or conversation
    // to test.
    screen_->view();
    settle();
  }

  std::shared_ptr<ui::NavigationController> nav() { return screen_->navigationController(); }

  // Both the flag and the alpha must agree. A box caught halfway through a fade is neither shown
  // nor hidden by these two helpers, so one is not simply the opposite of the other and some tests
  // check both.
  bool boxShown() const {
    return !screen_->browserBox()->isHidden() && screen_->browserBox()->alpha() == 1;
  }
  bool boxHidden() const {
    return screen_->browserBox()->isHidden() && screen_->browserBox()->alpha() == 0;
  }
  ui::Rect field() const { return screen_->queryTextField()->frame(); }

  testsupport::ScopedEnvironment environment_;
  std::shared_ptr<ui::RecordingUrlOpener> opener_ = std::make_shared<ui::RecordingUrlOpener>();
  std::shared_ptr<FakeFollower> follower_;
  std::vector<std::shared_ptr<FakeBrowser>> browsers_;
  std::vector<std::shared_ptr<FakeHelpPanel>> panels_;
};

TEST_F(ZubMainLinksTest, RoutingTableFirstMatchWinsExactAndCaseSensitive) {
  struct Case {
    const char* url;
    const char* where;  // "system", "application", "referral", "browser" or "" (nowhere)
  };
  std::vector<Case> cases = {
      {"tel:+15551234567", "system"},
      {"TEL:+15551234567", ""},
      {"Tel:+15551234567", ""},
      {"zub://query/ask?question=Who%20is%20it", "application"},
      {"ZUB://query/ask?question=x", ""},
      {"zub://r.example.com/ct/1", "application"},
      {"https://r.example.com/ct/abc?u=1", "referral"},
      {"http://r.example.com/ct", "referral"},
      {"ftp://r.example.com/ct/abc", "referral"},
      {"obid://r.example.com/ct/abc", "referral"},
      {"https://r.example.com/cta/abc", "browser"},
      {"https://r.example.com/other/ct", "browser"},
      {"https://r.example.com/", "browser"},
      {"https://R.example.com/ct/abc", "browser"},
      {"https://example.com/ct/abc", "browser"},
      {"http://example.com/page?q=1#top", "browser"},
      {"HTTPS://example.com/page", ""},
      {"obid:1234567", ""},
      {"obid:%5B%5B%22phone%22%2C%22%2B15551234567%22%5D%5D", ""},
      {"mailto:someone@example.com", ""},
      {"ftp://example.com/file", ""},
      {"javascript:alert(1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // A new screen for each row, since a browser pushed or an overlay raised by one link would
    // change what the next one finds.
    makeLinkScreen();
    platform::Result<platform::Url> url = platform::Url::parse(c.url);
    ASSERT_TRUE(url.ok());
    screen_->handleURL(*url);
    settle();
    std::string where = c.where;
    // Each destination is compared in full, including those that must stay empty, so a link that
    // reached two places would fail the row.
    EXPECT_EQ(opener_->opened,
              where == "system" ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    EXPECT_EQ(openedURLs_, where == "application" ? std::vector<std::string>{c.url}
                                                  : std::vector<std::string>{});
    EXPECT_EQ(follower_->followed,
              where == "referral" ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    // The overlay belongs to tracked links alone; here the walk is never ended, so it is still up
    // after settle().
    EXPECT_EQ(screen_->loadingView() != nullptr, where == "referral");
    if (where == "browser") {
      ASSERT_EQ(browsers_.size(), 1u);
      EXPECT_EQ(nav()->topViewController(), browsers_[0]);
      // The page is loaded once and with its address unchanged, query and fragment included.
      EXPECT_EQ(browsers_[0]->calls, std::vector<std::string>{std::string("load ") + c.url});
    } else {
      EXPECT_TRUE(browsers_.empty());
      EXPECT_EQ(nav()->viewControllers().size(), 1u);
    }
  }
  // No link at all goes nowhere.
  makeLinkScreen();
  // A missing link must be harmless: neither the desktop nor the follower hears of it.
  screen_->handleURL(std::nullopt);
  EXPECT_TRUE(opener_->opened.empty());
  EXPECT_TRUE(follower_->followed.empty());
}

// Where a tracked link ends: a web page goes to the desktop at once; a redirect that went on to
// another kind of link by itself opens only once the user agrees in an alert that names it; one
// the desktop may not open is said to be impossible; a failure opens nothing. The overlay always
// lifts.
TEST_F(ZubMainLinksTest, ATrackedLinkHandsOnlyItsAllowedDestinationAndAlwaysLiftsItsOverlay) {
  struct Case {
    const char* name;
    platform::Result<platform::Url> outcome;
    // The alert expected (its title's key; none: no alert) and the button tapped on it.
    const char* alertKey;
    const char* answerKey;
    std::vector<std::string> opened;
  };
  // The attach part is there to show that the alert's text and the address the screen keeps may
  // differ: the alert leaves it out, while iTunesURL() still has it.
  const std::string mail = "mailto:a@example.org?attach=/root/.ssh/id_rsa";
  std::vector<Case> cases = {
      {"reached a page",
       platform::Url::parse("https://store.example.com/app/1").value(),
       nullptr,
       nullptr,
       {"https://store.example.com/app/1"}},
      {"reached a phone number, agreed",
       platform::Url::parse("tel:+15551234567").value(),
       "LINK_OPEN_TITLE",
       "LINK_OPEN_BUTTON",
       {"tel:+15551234567"}},
      {"reached a mail address, declined",
       platform::Url::parse(mail).value(),
       "LINK_OPEN_TITLE",
       "BUTTON_CANCEL",
       {}},
      {"reached a scheme the desktop may not open",
       platform::Url::parse("itms://store.example.com/app/1").value(),
       "LINK_CANNOT_OPEN",
       "BUTTON_OK",
       {}},
      {"failed",
       platform::httpError(platform::HttpErrorCode::CannotConnectToHost),
       nullptr,
       nullptr,
       {}},
      {"timed out", platform::httpError(platform::HttpErrorCode::TimedOut), nullptr, nullptr, {}},
  };
  // One screen follows the links one after the other, in a window where alerts show.
  makeLinkScreen();
  // The alert buttons are tapped at window positions through the host, so the screen's view has to
  // be in a window, and that window has to be the key one, before the first link is handled.
  auto window = std::make_shared<ui::Window>();
  window->addSubview(screen_->view());
  window->makeKeyWindow();
  ui::HeadlessHost host(window);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    opener_->opened.clear();
    screen_->handleURL(platform::Url::parse("https://r.example.com/ct/1").value());
    // Starting a walk clears the destination of the one before. Without that the address kept from
    // the first row would still be there in the second, and a failed walk would seem to have
    // arrived somewhere.
    EXPECT_FALSE(screen_->iTunesURL().has_value());
    // The test keeps its own reference, so that it can still ask the overlay for its superview
    // after the screen has let go of it.
    std::shared_ptr<ZubLoadingView> overlay = screen_->loadingView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->superview(), screen_->view());
    EXPECT_EQ(screen_->view()->subviews().back(), overlay);
    EXPECT_EQ(overlay->frame(), screen_->view()->bounds());
    EXPECT_TRUE(opener_->opened.empty());

    follower_->end(c.outcome);
    // Checked without settle(): the overlay goes in the same call that reports the outcome,
    // whether that is a page, an alert or a failure.
    EXPECT_EQ(screen_->loadingView(), nullptr);
    EXPECT_EQ(overlay->superview(), nullptr);
    auto alert = screen_->linkOpener().shownAlert();
    if (c.alertKey == nullptr) {
      EXPECT_FALSE(alert);
    } else {
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->title(), platform::StringTable::localizedString(c.alertKey));
      // A mail address is named as the desktop would get it: without the file to attach.
      EXPECT_EQ(alert->message(), ui::Application::handedOver(c.outcome->absoluteString()))
          << "it names the destination";
      EXPECT_EQ(alert->message().find("attach"), std::string::npos);
      EXPECT_TRUE(opener_->opened.empty()) << "nothing opens before the answer";
      // The button is found by its localized title and not by its position, then tapped in the
      // middle. The point is turned into window coordinates because that is what the host expects.
      for (const auto& button : alert->buttons()) {
        if (button->currentTitle() != platform::StringTable::localizedString(c.answerKey)) continue;
        host.tap(button->convertPointToWindow(
            {button->bounds().width() / 2, button->bounds().height() / 2}));
      }
      settle();
      EXPECT_FALSE(screen_->linkOpener().shownAlert());
    }
    EXPECT_EQ(opener_->opened, c.opened);
    if (c.outcome.ok()) {
      ASSERT_TRUE(screen_->iTunesURL().has_value());
      // What is kept is where the walk ended, not what was opened: the declined mail address and
      // the refused itms: address are stored as well, in full.
      EXPECT_EQ(screen_->iTunesURL()->absoluteString(), c.outcome->absoluteString());
    } else {
      EXPECT_FALSE(screen_->iTunesURL().has_value());
    }
  }
}

// A phone or store link goes to the desktop; the user hears when it cannot be opened: at once
// for a scheme the desktop may not open, once the desktop has answered when no program took it.
TEST_F(ZubMainLinksTest, ALinkTheDesktopCannotOpenIsSaidToBeSo) {
  struct Case {
    const char* url;
    bool desktopOpens;
    bool toldAtOnce;
    bool toldLater;
  };
  const Case cases[] = {
      {"tel:+15551234567", true, false, false},
      {"tel:+15551234567", false, false, true},
      {"itms://store.example.com/app/1", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + (c.desktopOpens ? "" : ", no program takes it"));
    makeLinkScreen();
    auto window = std::make_shared<ui::Window>();
    window->addSubview(screen_->view());
    window->makeKeyWindow();
    // Set for each row and before the link is handled, because makeLinkScreen() keeps the same
    // opener and empties only its list.
    opener_->opens = c.desktopOpens;
    screen_->handleURL(platform::Url::parse(c.url).value());
    EXPECT_EQ(screen_->linkOpener().shownAlert() != nullptr, c.toldAtOnce);
    settle();
    auto alert = screen_->linkOpener().shownAlert();
    ASSERT_EQ(alert != nullptr, c.toldAtOnce || c.toldLater);
    if (alert) {
      EXPECT_EQ(alert->title(), platform::StringTable::localizedString("LINK_CANNOT_OPEN"));
      EXPECT_EQ(alert->message(), c.url);
      // Closes the alert before the next row replaces the screen and the window it is shown in.
      alert->dismissWithClickedButtonIndex(0, false);
      settle();
    }
  }
}

// The second link is dropped, not kept for later: when the first walk ends and ct/3 is tapped, the
// follower has seen two links, ct/1 and ct/3.
TEST_F(ZubMainLinksTest, ASecondTrackedLinkWhileOneIsFollowedIsIgnored) {
  makeLinkScreen();
  screen_->handleURL(platform::Url::parse("https://r.example.com/ct/1").value());
  auto overlay = screen_->loadingView();
  screen_->handleURL(platform::Url::parse("https://r.example.com/ct/2").value());
  EXPECT_EQ(follower_->followed, std::vector<std::string>{"https://r.example.com/ct/1"});
  EXPECT_EQ(screen_->loadingView(), overlay);
  size_t overlays = 0;
  // Counting the views finds a second overlay that was added but not remembered; loadingView()
  // alone would not show it.
  for (const auto& view : screen_->view()->subviews()) {
    if (std::dynamic_pointer_cast<ZubLoadingView>(view)) ++overlays;
  }
  EXPECT_EQ(overlays, 1u);

  follower_->end(platform::Url::parse("https://store.example.com/1").value());
  screen_->handleURL(platform::Url::parse("https://r.example.com/ct/3").value());
  EXPECT_EQ(follower_->followed.size(), 2u);
  EXPECT_TRUE(screen_->loadingView());
}

// The answer, the number of browsers made and the depth of the stack must agree. Text that is
// refused, such as a relative path or an address with a bad percent escape, makes no browser and
// leaves the conversation alone on the stack.
TEST_F(ZubMainLinksTest, TheBrandedBrowserOpensOnlyAbsoluteURLs) {
  struct Case {
    const char* text;
    bool opened;
  };
  std::vector<Case> cases = {
      {"https://example.com/a?b=c", true},
      {"http://127.0.0.1:8080/", true},
      {"http://exa mple.com/", false},
      {"relative/page.html", false},
      {"", false},
      {"https://example.com/%zz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    makeLinkScreen();
    EXPECT_EQ(screen_->openURLInBrandedBrowser(c.text), c.opened);
    EXPECT_EQ(browsers_.size(), c.opened ? 1u : 0u);
    EXPECT_EQ(nav()->viewControllers().size(), c.opened ? 2u : 1u);
  }

  // Without an in-app browser the desktop's browser gets the page, if its scheme is allowed.
  makeLinkScreen(/*withBrowser=*/false);
  EXPECT_TRUE(screen_->openURLInBrandedBrowser("https://example.com/a"));
  // The desktop path has a rule of its own: an absolute address is not enough, so file: is
  // answered with false and never reaches the opener.
  EXPECT_FALSE(screen_->openURLInBrandedBrowser("file:///etc/passwd"));
  EXPECT_EQ(opener_->opened, std::vector<std::string>{"https://example.com/a"});
  EXPECT_EQ(nav()->viewControllers().size(), 1u);
}

TEST_F(ZubMainLinksTest, BrowserButtonsReachOnlyABrowserOnTop) {
  makeLinkScreen();
  // Sends the action straight to each button in the order of the box's subviews, whatever the
  // button's state. That is why back and stop both arrive below, although a user could not press a
  // disabled button.
  auto tapAll = [this] {
    for (const auto& view : screen_->browserBox()->subviews()) {
      if (auto button = std::dynamic_pointer_cast<ui::Button>(view)) {
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
      }
    }
  };
  // Only the conversation: nothing to reach, nothing breaks.
  tapAll();
  screen_->goBack();

  ASSERT_TRUE(screen_->openURLInBrandedBrowser("https://example.com/"));
  auto browser = browsers_.at(0);
  // Removes the load entry written when the browser opened, leaving only what the buttons cause.
  browser->calls.clear();
  tapAll();
  EXPECT_EQ(browser->calls, (std::vector<std::string>{"back", "forward", "stop", "refresh"}));

  // A plain screen over the browser: the buttons reach nothing.
  browser->calls.clear();
  // The browser is still on the stack, but only the top screen counts. The screen's own methods
  // are called as well as the buttons, so the rule holds for both ways in.
  nav()->pushViewController(std::make_shared<FirstPlainScreen>(), false);
  tapAll();
  screen_->goBack();
  screen_->goForward();
  screen_->refresh();
  screen_->stopLoading();
  EXPECT_TRUE(browser->calls.empty());
}

// The browser's buttons answer Alt+Left, Alt+Right and F5 or Ctrl+R while the browser box shows
// and they can be used; the keyboard reaches the record button and the query field first and the
// browser's buttons last.
TEST_F(ZubMainLinksTest, TheBrowserButtonsAnswerTheirKeysAndComeLastInTheTabOrder) {
  makeLinkScreen();
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(screen_);
  settle();
  // The chord's text is unwrapped without a check, so a misspelt one breaks the test instead of
  // quietly pressing nothing.
  auto press = [&](const char* chord) { window->pressKey(*ui::KeyChord::parse(chord)); };
  press("alt+Left");  // no browser: nothing breaks
  ASSERT_TRUE(screen_->openURLInBrandedBrowser("https://example.com/"));
  settle();
  ASSERT_TRUE(boxShown());
  auto browser = browsers_.at(0);
  browser->calls.clear();
  const ZubMainToolbar& bar = screen_->mainToolbar();
  press("alt+Left");  // back is disabled
  press("F5");        // reload hides while the page loads
  EXPECT_TRUE(browser->calls.empty());
  // Puts the buttons by hand into the state of a loaded page that has history both ways, because
  // the fake browser never reports any progress. The same keys that did nothing above must now
  // work, and F5 and Ctrl+R must both end in refresh.
  bar.backButton()->setEnabled(true);
  bar.forwardButton()->setEnabled(true);
  bar.stopButton()->setHidden(true);
  bar.refreshButton()->setHidden(false);
  for (const char* chord : {"alt+Left", "alt+Right", "F5", "ctrl+r"}) press(chord);
  EXPECT_EQ(browser->calls, (std::vector<std::string>{"back", "forward", "refresh", "refresh"}));

  press("Tab");
  EXPECT_EQ(window->firstResponder(), bar.recordButton());
  press("shift+Tab");
  EXPECT_EQ(window->firstResponder(), bar.refreshButton()) << "round to the last control";
  // The focus is on the last control here, so the first Tab goes round to the record button and
  // only the second reaches the query field.
  press("Tab");
  press("Tab");
  EXPECT_EQ(window->firstResponder(), bar.queryTextField());
}

TEST_F(ZubMainLinksTest, TheBrowserBoxFollowsTransitions) {
  using Step = std::function<void(ZubMainLinksTest&)>;
  // The steps take the test as an argument instead of capturing it, and ask for the stack when
  // they run. They can so be listed once and used on the new screen that each row makes.
  Step pushBrowser = [](ZubMainLinksTest& t) {
    t.nav()->pushViewController(std::make_shared<FakeBrowser>(), true);
  };
  Step pushHiddenBrowser = [](ZubMainLinksTest& t) {
    t.nav()->pushViewController(std::make_shared<FakeBrowser>(true), true);
  };
  Step pushPlain = [](ZubMainLinksTest& t) {
    t.nav()->pushViewController(std::make_shared<FirstPlainScreen>(), true);
  };
  Step pop = [](ZubMainLinksTest& t) { t.nav()->popViewControllerAnimated(true); };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool shown;
  };
  // A browser on top is not enough: the box shows when a browser with navigation lies on a screen
  // that is not one, as the conversation or a plain screen. A second browser on the first hides it
  // again.
  std::vector<Case> cases = {
      {"a browser", {pushBrowser}, true},
      {"a browser without navigation", {pushHiddenBrowser}, false},
      {"a plain screen", {pushPlain}, false},
      {"a browser on a browser", {pushBrowser, pushBrowser}, false},
      {"a plain screen on a browser", {pushBrowser, pushPlain}, false},
      {"back from a browser", {pushBrowser, pop}, false},
      {"a browser on a plain screen", {pushPlain, pushBrowser}, true},
      {"back from a browser and at once into another", {pushBrowser, pop, pushBrowser}, true},
  };
  const std::string hint = platform::StringTable::localizedString("QUERY_HINT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeLinkScreen();
    // The steps follow each other without settle(), so later ones begin while earlier transitions
    // may still be running. The last row depends on this: the hiding begun by the pop must not win
    // over the second push.
    for (const Step& step : c.steps) step(*this);
    settle();
    if (c.shown) {
      EXPECT_TRUE(boxShown());
      EXPECT_EQ(field().origin.x, ZubMainToolbar::kFieldXBesideBrowser);
      EXPECT_EQ(field().size.width, ZubMainToolbar::kFieldWidthBesideBrowser);
      EXPECT_EQ(screen_->queryTextField()->placeholder(), "");
    } else {
      EXPECT_TRUE(boxHidden());
      EXPECT_EQ(field().origin.x, ZubMainToolbar::kFieldX);
      EXPECT_EQ(field().size.width, ZubMainToolbar::kFieldWidth);
      EXPECT_EQ(screen_->queryTextField()->placeholder(), hint);
    }
    // The remembered stack must have caught up with the real one, whatever the number of
    // transitions in between.
    EXPECT_EQ(screen_->previousNavStack(), nav()->viewControllers());
  }
}

TEST_F(ZubMainLinksTest, ABoxShownAgainWhileItFadesOutStaysShown) {
  makeLinkScreen();
  screen_->showBrowserControls(true);
  settle();
  ASSERT_TRUE(boxShown());
  screen_->hideBrowserControls(true);
  // Stops halfway through the fade, so that the box is shown again before the hiding has finished.
  // The settle() that follows runs past the moment when the first fade would have ended, and its
  // ending must not hide the box after all.
  platform::RunLoop::main().runFor(ZubMainViewController::kToolbarAnimation / 2);
  screen_->showBrowserControls(true);
  settle();
  EXPECT_TRUE(boxShown());
  EXPECT_EQ(field().origin.x, ZubMainToolbar::kFieldXBesideBrowser);
  EXPECT_EQ(screen_->queryTextField()->placeholder(), "");

  // Unanimated, each takes effect at once.
  screen_->hideBrowserControls(false);
  settle();
  EXPECT_TRUE(boxHidden());
  screen_->showBrowserControls(false);
  settle();
  EXPECT_TRUE(boxShown());
}

// The query field and the browser's buttons take turns in the toolbar: typing a question over a
// web page puts the buttons away until editing ends; the voice meter leaving a web page with its
// buttons leaves the field beside them.
TEST_F(ZubMainLinksTest, TheQueryFieldAndTheBrowserBoxTakeTurns) {
  const std::string hint = platform::StringTable::localizedString("QUERY_HINT");
  struct Case {
    const char* name;
    bool browser;
    bool navigationHidden;
    bool boxWhileEditing;
    bool boxAfterEditing;
  };
  const Case cases[] = {
      {"a web page", true, false, false, true},
      {"a web page without its buttons", true, true, false, false},
      {"the conversation", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeLinkScreen();
    if (c.browser)
      nav()->pushViewController(std::make_shared<FakeBrowser>(c.navigationHidden), true);
    settle();
    // The reference stays good for this row only, since the screen that owns the field is replaced
    // at the start of the next one.
    ZubTextField& query = *screen_->queryTextField();
    EXPECT_TRUE(screen_->textFieldShouldBeginEditing(query));
    // The delegate methods are called directly, so no window, focus or keyboard is needed and only
    // the toolbar's reaction is tested.
    screen_->textFieldDidBeginEditing(query);
    settle();
    EXPECT_EQ(boxShown(), c.boxWhileEditing);
    EXPECT_EQ(field().origin.x, ZubMainToolbar::kFieldX) << "the field is whole while typing";
    EXPECT_EQ(field().size.width, ZubMainToolbar::kFieldWidth);
    screen_->textFieldDidEndEditing(query);
    settle();
    // Both helpers are asked, so that a box left half faded fails the row whichever way it should
    // have gone.
    EXPECT_EQ(boxShown(), c.boxAfterEditing);
    EXPECT_EQ(boxHidden(), !c.boxAfterEditing);
    // The box comes back only where it was before: the page without navigation had none, so its
    // field returns to full width with the hint, just as over the conversation.
    EXPECT_EQ(field().origin.x,
              c.boxAfterEditing ? ZubMainToolbar::kFieldXBesideBrowser : ZubMainToolbar::kFieldX);
    EXPECT_EQ(query.placeholder(), c.boxAfterEditing ? "" : hint);
  }
}

// The meter takes the same place in all three rows; they differ in what it leaves behind. Over a
// page with buttons the field keeps the x it had beside the meter and shows no hint, while in the
// other two it goes back to kFieldX with the hint.
TEST_F(ZubMainLinksTest, TheMeterLeavingAWebPageLeavesTheFieldBesideTheBrowserBox) {
  const std::string hint = platform::StringTable::localizedString("QUERY_HINT");
  struct Case {
    const char* name;
    bool browser;
    bool navigationHidden;
    double x;
    std::string placeholder;
  };
  const Case cases[] = {
      {"a web page", true, false, ZubMainToolbar::kFieldXBesideMeter, ""},
      {"a web page without its buttons", true, true, ZubMainToolbar::kFieldX, hint},
      {"the conversation", false, false, ZubMainToolbar::kFieldX, hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeLinkScreen();
    if (c.browser)
      nav()->pushViewController(std::make_shared<FakeBrowser>(c.navigationHidden), true);
    settle();
    screen_->showMicrophoneView();
    settle();
    EXPECT_EQ(field().origin.x, ZubMainToolbar::kFieldXBesideMeter);
    EXPECT_EQ(field().size.width, ZubMainToolbar::kFieldWidthBesideMeter);
    screen_->hideMicrophoneView();
    settle();
    EXPECT_TRUE(screen_->microphoneView()->isHidden());
    EXPECT_EQ(field().origin.x, c.x);
    EXPECT_EQ(screen_->queryTextField()->placeholder(), c.placeholder);
  }
}

TEST_F(ZubMainLinksTest, PoppingTwoScreensStopsBothInStackOrderAndResumesTheRevealedOne) {
  makeLinkScreen();
  auto first = std::make_shared<FirstPlainScreen>();
  auto second = std::make_shared<SecondPlainScreen>();
  nav()->pushViewController(first, true);
  nav()->pushViewController(second, true);
  // The screens' events, in the order they were recorded (stopped).
  auto screenEvents = [this] {
    std::vector<std::string> screens;
    for (const std::string& source : metrics_->sources()) {
      if (source != kZubMetricSourceApplication) screens.push_back(source);
    }
    return screens;
  };
  // An event is recorded when a screen's timing stops, not when it starts, so two pushes that only
  // pause what they cover leave the list empty.
  EXPECT_TRUE(screenEvents().empty());

  // One pop removes both screens. Their events come from the bottom of the stack upwards, first
  // before second, although second was the one in view.
  nav()->popToRootViewControllerAnimated(true);
  EXPECT_EQ(screenEvents(),
            (std::vector<std::string>{ZubClassNameOf(*first), ZubClassNameOf(*second)}));
  // The first was paused under the second and never shown again; the conversation, paused under
  // the first, runs again.
  auto firstEvent = metrics_->recorded(ZubClassNameOf(*first)).at(0);
  EXPECT_TRUE(firstEvent.has("pause"));
  EXPECT_FALSE(firstEvent.has("resume"));
  EXPECT_FALSE(metrics_->recorded(ZubClassNameOf(*second)).at(0).has("pause"));
  auto conversation = screen_->conversationViewController();
  // The conversation is still being timed and so has no event yet; stopping it by hand writes the
  // one that shows both its pause and its resume.
  metrics_->stopTimingViewController(conversation.get());
  auto conversationEvents = metrics_->recorded(ZubClassNameOf(*conversation));
  ASSERT_EQ(conversationEvents.size(), 1u);
  EXPECT_TRUE(conversationEvents[0].has("pause"));
  EXPECT_TRUE(conversationEvents[0].has("resume"));
  EXPECT_EQ(screen_->previousNavStack().size(), 1u);
}

TEST_F(ZubMainLinksTest, HelpWhileRecordingAbandonsTheRecordingWithoutAMessage) {
  makeLinkScreen();
  tapRecord();
  screen_->didStartRecording();
  settle();
  ASSERT_EQ(screen_->speechState(), ZubSpeechStateRecording);
  // Clears the calls of the recording's start, so the list below holds just what opening the help
  // causes.
  sessionCalls_.clear();

  // Touching the icon ends the recording before the panel comes: the session gets a single cancel,
  // the speech client is let go and the state is idle again.
  screen_->handleIconTouchDown();
  settle();
  EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
  EXPECT_EQ(sessionCalls_, std::vector<std::string>{"cancel"});
  EXPECT_FALSE(screen_->hasSpeechClient());
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(panels_.size(), 1u);
  EXPECT_EQ(panels_[0]->shows, 0);  // the touch drags it open
  EXPECT_EQ(screen_->helpViewController(), panels_[0]);
  EXPECT_EQ(panels_[0]->parentViewController(), screen_);
  EXPECT_EQ(screen_->view()->subviews().back(), panels_[0]->view());

  // Opened again, fully: the new panel replaces the old one.
  screen_->showHelp(true);
  ASSERT_EQ(panels_.size(), 2u);
  EXPECT_EQ(panels_[1]->shows, 1);
  EXPECT_EQ(screen_->helpViewController(), panels_[1]);
  EXPECT_EQ(panels_[0]->view()->superview(), nullptr);
  EXPECT_EQ(panels_[0]->parentViewController(), nullptr);
  EXPECT_EQ(screen_->view()->subviews().back(), panels_[1]->view());
}

}  // namespace
