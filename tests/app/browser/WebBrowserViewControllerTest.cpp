// The in-app web browser: which loads stay in the page and where the other links go, the error
// page for each load failure and its going when the next load starts, the loading overlay, the
// toolbar following the history, and silence after teardown.
#include "app/browser/WebBrowserViewController.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main/ZubLoadingView.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "support/VirtualTimeTest.h"
#include "ui/AlertView.h"
#include "ui/HeadlessHost.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ModalOverlay.h"
#include "ui/ViewAnimator.h"
#include "ui/Window.h"
#include "ui/web/ScriptedWebView.h"
#include "ui/web/WebLoadError.h"

namespace {

using platform::Url;
using ui::WebNavigationType;
using ui::WebUrlLoadingCode;

Url url(const std::string& text) { return *Url::parse(text); }

class FakeToolbar : public WebBrowserToolbar {
 public:
  bool backEnabled() const override { return back; }
  void setBackEnabled(bool enabled) override { back = enabled; }
  void setForwardEnabled(bool enabled) override { forward = enabled; }
  void setLoading(bool value) override { loading = value; }
  void showBrowserControls(bool) override { controls = true; }
  void hideBrowserControls(bool) override { controls = false; }

  bool back = false;
  bool forward = false;
  bool loading = false;
  std::optional<bool> controls;
};

class WebBrowserTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    ui::ViewAnimator::shared().setInterpolates(true);
    host->makeKeyWindow();
    makeBrowser();
  }
  void TearDown() override {
    ui::ViewAnimator::shared().setInterpolates(false);
    VirtualTimeTest::TearDown();
  }

  void makeBrowser() {
    WebBrowserViewController::Dependencies dependencies;
    dependencies.makeWebView = [this](const ui::Rect& frame) {
      web = std::make_shared<ui::ScriptedWebView>(frame);
      return web;
    };
    dependencies.toolbar = toolbar;
    dependencies.canOpenURL = [this](const std::string& u) {
      asked.push_back(u);
      return systemCanOpen;
    };
    dependencies.openURL = [this](const std::string& u, ui::UrlOpener::Outcome outcome) {
      opened.push_back(u);
      // The desktop answers later, on the main loop.
      platform::RunLoop::main().post([outcome, opens = systemOpens] { outcome(opens); });
      return true;
    };
    dependencies.openApplicationURL = [this](const std::string& u) {
      applicationOpened.push_back(u);
    };
    browser = WebBrowserViewController::create(std::move(dependencies));
    // On screen: the browser's view inside a window-like parent.
    host->addSubview(browser->view());
  }

  void settle() { platform::RunLoop::main().runFor(0.5); }

  // The error page's mascot image name and message, or empty when none is shown.
  std::string errorMascot() const {
    auto view = browser->errorView();
    if (!view || !view->superview()) return "";
    auto mascot = std::dynamic_pointer_cast<ui::ImageView>(view->subviews().front());
    return mascot && mascot->image() == ui::Image::named("error_shock") ? "shock" : "unhappy";
  }
  std::shared_ptr<ui::Label> errorLabel() const {
    for (const auto& v : browser->errorView()->subviews()) {
      if (auto label = std::dynamic_pointer_cast<ui::Label>(v)) return label;
    }
    return nullptr;
  }
  // Where the page's fade-in starts: the alpha it animates from, or its alpha when still.
  double fadeStart() const {
    auto from =
        ui::ViewAnimator::shared().presentation(web.get(), ui::ViewAnimator::Property::Alpha);
    return from ? from->v[0] : web->alpha();
  }
  bool overlayShown() const {
    return browser->progressOverlay() && browser->progressOverlay()->superview() != nullptr;
  }

  // The alert shown over the browser, or null.
  std::shared_ptr<ui::AlertView> alert() { return browser->linkOpener().shownAlert(); }
  void tapAlertButton(const std::string& key) {
    auto shown = alert();
    ASSERT_TRUE(shown);
    for (const auto& button : shown->buttons()) {
      if (button->currentTitle() != platform::StringTable::localizedString(key)) continue;
      ui::HeadlessHost(host).tap(button->convertPointToWindow(
          {button->bounds().width() / 2, button->bounds().height() / 2}));
      platform::RunLoop::main().runFor(ui::ModalOverlay::kFadeDuration);
      return;
    }
    ADD_FAILURE() << "no button " << key;
  }

  std::shared_ptr<ui::Window> host = std::make_shared<ui::Window>();
  std::shared_ptr<FakeToolbar> toolbar = std::make_shared<FakeToolbar>();
  std::shared_ptr<ui::ScriptedWebView> web;
  std::shared_ptr<WebBrowserViewController> browser;
  bool systemCanOpen = true;
  bool systemOpens = true;
  std::vector<std::string> asked;
  std::vector<std::string> opened;
  std::vector<std::string> applicationOpened;
};

// Navigation type x scheme: only web schemes load in place, for every navigation type.
TEST(WebBrowserRoutingTest, OnlyWebSchemesLoadInPlaceWhateverTheNavigationType) {
  const std::pair<const char*, bool> schemes[] = {
      {"http://example.org/", true}, {"HTTPS://example.org/", true},  {"about:blank", true},
      {"tel:5550100", false},        {"mailto:a@example.org", false}, {"itms://store/app", false},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false},  {"zub://query/ask", false},
  };
  for (int type = 0; type <= 5; ++type) {
    for (const auto& [text, inPlace] : schemes) {
      EXPECT_EQ(
          WebBrowserViewController::loadsInPlace(url(text), static_cast<WebNavigationType>(type)),
          inPlace)
          << text << " type " << type;
    }
  }
}

// Every row of the load-error table, and the failures that show no error page.
TEST(WebBrowserErrorTableTest, ChoosesTheMessageAndMascotForEachFailure) {
  using M = WebBrowserViewController::ErrorMessage;
  struct Case {
    long code;
    std::optional<M> message;
  };
  const Case cases[] = {
      {-1200, M{"WEB_INSECURE", false}},
      {-1201, M{"WEB_INSECURE", false}},
      {-1202, M{"WEB_INSECURE", false}},
      {-1203, M{"WEB_INSECURE", false}},
      {-1204, M{"WEB_INSECURE", false}},
      {-1205, M{"WEB_INSECURE", false}},
      {-1103, M{"WEB_MAX_SIZE", true}},
      {-1100, M{"WEB_NOT_EXIST", false}},
      {-1017, M{"WEB_DECODE", false}},
      {-1016, M{"WEB_DECODE", false}},
      {-1015, M{"WEB_DECODE", false}},
      {-1014, M{"WEB_EMPTY", false}},
      {-1011, M{"WEB_BUSY", false}},
      {-1010, M{"WEB_NOT_EXIST", false}},
      {-1009, M{"WEB_NO_NET", true}},
      {-1008, M{"WEB_UNAVAILABLE", false}},
      {-1002, M{"WEB_UNAVAILABLE", false}},
      {-1000, M{"WEB_UNAVAILABLE", false}},
      {-1007, M{"WEB_MAX_REDIRECTS", false}},
      {-1006, M{"WEB_HOST_NOT_FOUND", false}},
      {-1003, M{"WEB_HOST_NOT_FOUND", false}},
      {-1005, M{"WEB_LOST_CONNECTION", true}},
      {-1004, M{"WEB_UNREACHABLE", false}},
      {-1001, M{"WEB_GENERIC_ERROR", false}},
      {-1012, M{"WEB_GENERIC_ERROR", false}},
      {-1013, M{"WEB_GENERIC_ERROR", false}},
      {-1022, M{"WEB_GENERIC_ERROR", false}},
      {-1, M{"WEB_GENERIC_ERROR", false}},
      {-999, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WebBrowserViewController::messageForError(
                  platform::Error(ui::kWebUrlLoadingErrorDomain, c.code, "")),
              c.message)
        << c.code;
  }
  EXPECT_EQ(
      WebBrowserViewController::messageForError(platform::Error(ui::kWebFrameErrorDomain, 204, "")),
      std::nullopt);
  EXPECT_EQ(
      WebBrowserViewController::messageForError(platform::Error(ui::kWebFrameErrorDomain, 100, "")),
      (M{"WEB_GENERIC_ERROR", false}));
  // A page stopped for the memory it took, and one that went where it may not.
  EXPECT_EQ(
      WebBrowserViewController::messageForError(platform::Error(ui::kWebFrameErrorDomain, 304, "")),
      (M{"WEB_OVER_MEMORY_BUDGET", true}));
  EXPECT_EQ(
      WebBrowserViewController::messageForError(platform::Error(ui::kWebFrameErrorDomain, 305, "")),
      (M{"WEB_ADDRESS_NOT_ALLOWED", false}));
  EXPECT_EQ(
      WebBrowserViewController::messageForError(platform::Error(ui::kWebFrameErrorDomain, 306, "")),
      (M{"WEB_PORT_NOT_ALLOWED", false}));
  EXPECT_EQ(WebBrowserViewController::messageForError(platform::Error("platform.http", -1009, "")),
            std::nullopt);
}

TEST_F(WebBrowserTest, AFirstLoadShowsTheOverlayUntilThePageArrives) {
  browser->loadUrl(url("https://example.org/"));
  ASSERT_EQ(web->loadedUrls().size(), 1u);
  EXPECT_EQ(web->loadedUrls()[0].absoluteString(), "https://example.org/");
  EXPECT_TRUE(overlayShown());
  EXPECT_TRUE(toolbar->loading);
  EXPECT_EQ(fadeStart(), 0);

  web->finishLoad();
  settle();
  EXPECT_FALSE(overlayShown());
  EXPECT_FALSE(toolbar->loading);
  EXPECT_EQ(web->alpha(), 1);
  EXPECT_EQ(browser->progressOverlay()->alpha(), 1);  // ready for the next load
}

TEST_F(WebBrowserTest, AnOverlayShownAgainDuringItsFadeOutStays) {
  browser->loadUrl(url("https://example.org/"));
  web->finishLoad();
  platform::RunLoop::main().runFor(0.05);  // fading
  browser->refresh();
  settle();
  EXPECT_TRUE(overlayShown());
  EXPECT_EQ(browser->progressOverlay()->alpha(), 1);
  EXPECT_EQ(web->reloads(), 1);
}

// A reload that ends while the failed load's overlay still fades: the overlay fades out for good
// and never covers the page again, so that the page takes taps from the moment it is loaded.
TEST_F(WebBrowserTest, AnOverlayFadingForAFailureNeverComesBackOverTheReloadedPage) {
  browser->loadUrl(url("https://example.org/"));
  web->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, -1004, ""));
  platform::RunLoop::main().runFor(0.05);  // the failure's fade under way
  browser->refresh();
  ASSERT_TRUE(web->navigate(url("https://example.org/"), WebNavigationType::Reload));
  web->finishLoad();
  ui::Point middle = web->convertPointToWindow({160, 300});
  for (int step = 0; step < 10; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(host->hitTest(middle, nullptr).get(), web.get()) << "the page takes taps";
    EXPECT_TRUE(!overlayShown() || browser->progressOverlay()->alpha() == 0) << "gone or going";
    platform::RunLoop::main().runFor(0.05);
  }
  EXPECT_FALSE(overlayShown());
}

TEST_F(WebBrowserTest, ReturningToALoadedPageFadesItInWithoutReloading) {
  browser->loadUrl(url("https://example.org/"));
  web->finishLoad();
  settle();
  browser->viewWillAppear(false);
  EXPECT_EQ(fadeStart(), 0);
  EXPECT_FALSE(overlayShown());
  settle();
  EXPECT_EQ(web->alpha(), 1);
  EXPECT_EQ(web->loadedUrls().size(), 1u);
}

TEST_F(WebBrowserTest, RefreshWithNothingLoadedLoadsTheStoredUrl) {
  browser->loadUrl(url("https://example.org/"));
  web->setRequest(std::nullopt);  // the first load never started
  browser->refresh();
  EXPECT_EQ(web->loadedUrls().size(), 2u);
  EXPECT_EQ(web->reloads(), 0);
  EXPECT_TRUE(overlayShown());
}

// A link of another scheme never loads and never covers the page: a tapped one goes where it
// leads ("zub" to the application, the rest to the desktop by its allow-list, or the user hears
// that it cannot be opened); one that came without a tap (a redirect) waits for the user's word.
TEST_F(WebBrowserTest, LinksToOtherSchemesAreRoutedAndThePageStays) {
  struct Case {
    const char* name;
    const char* url;
    WebNavigationType type;
    bool systemCanOpen;
    // The alert's button tapped ("" when no alert may show).
    const char* answer;
    std::vector<std::string> opened;
    std::vector<std::string> applicationOpened;
    // Whether the desktop opens what it is handed.
    bool systemOpens = true;
    // What the alerts name, when not the link itself (a mail link goes as rebuilt, without its
    // attachment).
    const char* named = nullptr;
  };
  const char* kAsk = "zub://query/ask?question=Who%20directed%20Alien%3F";
  const std::string mail = "mailto:a@example.org?attach=/root/.ssh/id_rsa";
  const std::string mailHandedOver = "mailto:a@example.org";
  const Case cases[] = {
      {"a tapped phone link",
       "tel:5550100",
       WebNavigationType::LinkClicked,
       true,
       "",
       {"tel:5550100"},
       {}},
      {"a tapped phone link that no program takes",
       "tel:5550100",
       WebNavigationType::LinkClicked,
       true,
       "",
       {"tel:5550100"},
       {},
       false},
      {"a redirect to mail, agreed, that no program takes",
       mail.c_str(),
       WebNavigationType::Other,
       true,
       "LINK_OPEN_BUTTON",
       {mailHandedOver},
       {},
       false,
       mailHandedOver.c_str()},
      {"a tapped zub link", kAsk, WebNavigationType::LinkClicked, false, "", {}, {kAsk}},
      {"a form sent to a mail address",
       "mailto:a@example.org",
       WebNavigationType::FormSubmitted,
       true,
       "",
       {"mailto:a@example.org"},
       {}},
      {"a tapped link the desktop may not open",
       "sms:5550100",
       WebNavigationType::LinkClicked,
       false,
       "BUTTON_OK",
       {},
       {}},
      {"a redirect to mail, declined",
       mail.c_str(),
       WebNavigationType::Other,
       true,
       "BUTTON_CANCEL",
       {},
       {},
       true,
       mailHandedOver.c_str()},
      {"a redirect to mail, agreed",
       mail.c_str(),
       WebNavigationType::Other,
       true,
       "LINK_OPEN_BUTTON",
       {mailHandedOver},
       {},
       true,
       mailHandedOver.c_str()},
      {"a redirect to a zub link, agreed",
       kAsk,
       WebNavigationType::Other,
       false,
       "LINK_OPEN_BUTTON",
       {},
       {kAsk}},
      {"a redirect the desktop may not open",
       "itms://store/app",
       WebNavigationType::Other,
       false,
       "BUTTON_OK",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBrowser();
    opened.clear();
    applicationOpened.clear();
    systemCanOpen = c.systemCanOpen;
    systemOpens = c.systemOpens;
    browser->loadUrl(url("https://example.org/"));
    web->finishLoad();
    settle();

    EXPECT_FALSE(web->navigate(url(c.url), c.type));
    EXPECT_EQ(errorMascot(), "") << "the page is never covered";
    EXPECT_EQ(web->request()->absoluteString(), "https://example.org/");
    if (*c.answer) {
      auto shown = alert();
      ASSERT_TRUE(shown);
      EXPECT_NE(shown->message().find(c.named ? c.named : c.url), std::string::npos)
          << "the alert names the link";
      EXPECT_TRUE(opened.empty() && applicationOpened.empty()) << "nothing opens unasked";
      tapAlertButton(c.answer);
    } else {
      EXPECT_FALSE(alert());
    }
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(applicationOpened, c.applicationOpened);
    // Once the desktop has answered: a link it could not open is said to be so.
    settle();
    if (c.systemOpens) {
      EXPECT_FALSE(alert());
    } else {
      auto told = alert();
      ASSERT_TRUE(told);
      EXPECT_EQ(told->title(), platform::StringTable::localizedString("LINK_CANNOT_OPEN"));
      EXPECT_NE(told->message().find(c.named ? c.named : c.url), std::string::npos);
      tapAlertButton("BUTTON_OK");
    }
    EXPECT_FALSE(overlayShown());
    browser->view()->removeFromSuperview();
  }
}

// After a failed load the error page goes as soon as the next load starts (a reload, history),
// and the page under it takes touches again.
TEST_F(WebBrowserTest, TheErrorPageGoesWhenTheNextLoadStarts) {
  struct Case {
    const char* name;
    void (WebBrowserViewController::*button)();
    const char* loads;
    WebNavigationType type;
  };
  const Case cases[] = {
      {"reload", &WebBrowserViewController::refresh, "https://example.org/",
       WebNavigationType::Reload},
      {"back", &WebBrowserViewController::goBack, "https://example.org/before",
       WebNavigationType::BackForward},
      {"forward", &WebBrowserViewController::goForward, "https://example.org/after",
       WebNavigationType::BackForward},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBrowser();
    browser->loadUrl(url("https://example.org/"));
    web->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, -1004, ""));
    settle();
    ASSERT_EQ(errorMascot(), "unhappy");
    ui::Point middle = web->convertPointToWindow({160, 300});
    EXPECT_NE(host->hitTest(middle, nullptr), web) << "covered while the error shows";

    // The toolbar's button, and the engine starting its load.
    ((*browser).*c.button)();
    ASSERT_TRUE(web->navigate(url(c.loads), c.type));
    EXPECT_EQ(browser->errorView(), nullptr);
    web->finishLoad();
    settle();
    EXPECT_EQ(browser->errorView(), nullptr);
    EXPECT_EQ(host->hitTest(middle, nullptr), web) << "the page takes touches again";
    browser->view()->removeFromSuperview();
  }
}

TEST_F(WebBrowserTest, FailedLoadsShowTheirMascotAndMessage) {
  struct Case {
    long code;
    const char* mascot;
    const char* key;
  };
  const Case cases[] = {
      {-1009, "shock", "WEB_NO_NET"}, {-1001, "unhappy", "WEB_GENERIC_ERROR"}, {-999, "", nullptr}};
  for (const auto& c : cases) {
    makeBrowser();
    browser->loadUrl(url("https://example.org/"));
    web->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, c.code, ""));
    settle();
    EXPECT_EQ(errorMascot(), c.mascot) << c.code;
    EXPECT_FALSE(overlayShown()) << c.code;
    if (c.key) {
      EXPECT_EQ(errorLabel()->text(), platform::StringTable::localizedString(c.key));
      EXPECT_EQ(web->stops(), 1);
      EXPECT_FALSE(toolbar->loading);
    }
  }
}

TEST_F(WebBrowserTest, AFailureWhileNotOnScreenShowsNothing) {
  browser->loadUrl(url("https://example.org/"));
  browser->view()->removeFromSuperview();
  web->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, -1009, ""));
  settle();
  EXPECT_EQ(browser->errorView(), nullptr);
  EXPECT_FALSE(overlayShown());
}

TEST_F(WebBrowserTest, TheErrorPageSitsLowerWithoutAUrlAndItsBubbleFitsTheText) {
  browser->view();
  browser->showErrorMessage("Short", *web, false);
  EXPECT_EQ(browser->errorView()->frame(), ui::Rect(43, 140, 234, 100));

  browser->loadUrl(url("https://example.org/"));
  std::string longText(400, 'w');
  for (size_t i = 5; i < longText.size(); i += 6) longText[i] = ' ';
  browser->showErrorMessage(longText, *web, false);
  auto errorView = browser->errorView();
  EXPECT_EQ(errorView->frame().origin.y, 110);
  double labelHeight = errorLabel()->frame().size.height;
  EXPECT_GT(labelHeight, 40);
  auto bubble = std::dynamic_pointer_cast<ui::ImageView>(errorView->subviews()[1]);
  ASSERT_TRUE(bubble);
  EXPECT_EQ(bubble->frame(), ui::Rect(0, 82, 234, labelHeight + 21));
}

TEST_F(WebBrowserTest, AnErrorPageReplacesTheOneBeforeIt) {
  browser->loadUrl(url("https://example.org/"));
  web->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, -1004, ""));
  auto first = browser->errorView();
  web->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, -1009, ""));
  EXPECT_EQ(first->superview(), nullptr);
  int errorPages = 0;
  for (const auto& v : browser->view()->subviews()) errorPages += v == browser->errorView();
  EXPECT_EQ(errorPages, 1);
  EXPECT_EQ(errorMascot(), "shock");

  // Showing the page again takes the error page away.
  browser->loadUrl(url("https://example.org/"));
  EXPECT_EQ(browser->errorView(), nullptr);
}

TEST_F(WebBrowserTest, TheToolbarFollowsTheHistory) {
  browser->loadUrl(url("https://example.org/"));
  web->setCanGoBack(true);
  web->finishLoad();
  EXPECT_TRUE(toolbar->back);
  EXPECT_FALSE(toolbar->forward);
  EXPECT_FALSE(toolbar->controls.has_value());  // shown by the main screen, not by us

  web->setCanGoBack(false);
  web->setCanGoForward(true);
  web->finishLoad();
  EXPECT_FALSE(toolbar->back);
  EXPECT_TRUE(toolbar->forward);

  browser->goBack();
  browser->goForward();
  EXPECT_EQ(web->backs(), 1);
  EXPECT_EQ(web->forwards(), 1);
}

TEST_F(WebBrowserTest, WithNavigationHiddenTheControlsShowOnlyWhileBackIsPossible) {
  browser->setNavigationHidden(true);
  browser->loadUrl(url("https://example.org/"));
  web->finishLoad();
  EXPECT_EQ(toolbar->controls, false);
  web->setCanGoBack(true);
  web->finishLoad();
  EXPECT_EQ(toolbar->controls, true);
  web->setCanGoBack(false);
  web->finishLoad();
  EXPECT_EQ(toolbar->controls, false);
}

TEST_F(WebBrowserTest, StoppingEndsTheLoadingState) {
  browser->loadUrl(url("https://example.org/"));
  browser->stopLoading();
  settle();
  EXPECT_EQ(web->stops(), 1);
  EXPECT_FALSE(toolbar->loading);
  EXPECT_FALSE(overlayShown());
}

// Every failure ends the loading state, those that show no error page too (a load the engine
// cancelled or refused, a failure while the browser is off screen); a load that starts after one
// failed shows the loading state again.
TEST_F(WebBrowserTest, EveryFailureEndsTheLoadingState) {
  struct Case {
    const char* name;
    platform::Error error;
    bool offScreen;
  } cases[] = {
      {"cancelled", platform::Error(ui::kWebUrlLoadingErrorDomain, -999, ""), false},
      {"a plug-in took it", platform::Error(ui::kWebFrameErrorDomain, 204, ""), false},
      {"an error of another domain", platform::Error("platform.http", -1009, ""), false},
      {"refused", platform::Error(ui::kWebFrameErrorDomain, 305, ""), false},
      {"off screen", platform::Error(ui::kWebUrlLoadingErrorDomain, -1004, ""), true},
  };
  browser->loadUrl(url("https://example.org/"));
  web->finishLoad();
  settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.offScreen) browser->view()->removeFromSuperview();
    ASSERT_TRUE(web->navigate(url("https://example.org/next"), WebNavigationType::LinkClicked));
    EXPECT_TRUE(toolbar->loading);
    web->failLoad(c.error);
    settle();
    EXPECT_FALSE(toolbar->loading);
  }
  // The engine starts the next load, after the one it replaced failed as cancelled.
  web->delegate()->didStartLoad(*web);
  EXPECT_TRUE(toolbar->loading);
}

TEST_F(WebBrowserTest, TheFailureOfAStoppedLoadIsDroppedOnce) {
  browser->loadUrl(url("https://example.org/"));
  browser->stopLoading();
  EXPECT_TRUE(browser->stopping());
  web->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, -1001, ""));
  settle();
  EXPECT_EQ(browser->errorView(), nullptr);
  EXPECT_FALSE(browser->stopping());

  // The next failure is a real one again.
  web->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, -1009, ""));
  EXPECT_EQ(errorMascot(), "shock");
}

TEST_F(WebBrowserTest, ALoadStartedAfterAStopReportsItsOwnFailure) {
  browser->loadUrl(url("https://example.org/"));
  web->finishLoad();
  browser->stopLoading();  // nothing was loading: nothing to drop
  EXPECT_FALSE(browser->stopping());

  ASSERT_TRUE(web->navigate(url("https://example.org/slow"), WebNavigationType::LinkClicked));
  browser->stopLoading();
  EXPECT_TRUE(browser->stopping());
  // The engine never reported the stopped load; the user follows another link, and it fails.
  ASSERT_TRUE(web->navigate(url("https://example.org/next"), WebNavigationType::LinkClicked));
  EXPECT_FALSE(browser->stopping());
  web->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, -1004, ""));
  EXPECT_EQ(errorMascot(), "unhappy");

  // Other schemes are still handed to the system after a stop.
  ASSERT_TRUE(web->navigate(url("https://example.org/again"), WebNavigationType::LinkClicked));
  browser->stopLoading();
  EXPECT_FALSE(web->navigate(url("tel:5550100"), WebNavigationType::LinkClicked));
  EXPECT_EQ(opened, std::vector<std::string>{"tel:5550100"});
}

TEST_F(WebBrowserTest, TheBackdropLiesBehindThePageAlongTheTopEdge) {
  auto backdrop = browser->backgroundView();
  ASSERT_TRUE(backdrop);
  EXPECT_EQ(backdrop->image(), ui::Image::named("subview-shadow"));
  EXPECT_EQ(backdrop->frame(), ui::Rect(0, 0, 320, 6));
  const auto& views = browser->view()->subviews();
  auto at = [&](const std::shared_ptr<ui::View>& v) {
    return std::find(views.begin(), views.end(), v) - views.begin();
  };
  EXPECT_LT(at(backdrop), at(web));
  browser->view()->setFrame(ui::Rect(0, 0, 480, 300));
  EXPECT_EQ(backdrop->frame(), ui::Rect(0, 0, 480, 6));
}

TEST_F(WebBrowserTest, NoCallbackReachesTheBrowserAfterItGoes) {
  browser->loadUrl(url("https://example.org/"));
  browser->view()->removeFromSuperview();
  auto page = web;
  browser.reset();
  EXPECT_EQ(page->delegate(), nullptr);
  toolbar->loading = true;
  page->failLoad(platform::Error(ui::kWebUrlLoadingErrorDomain, -1009, ""));
  page->finishLoad();
  settle();
  EXPECT_TRUE(toolbar->loading);  // untouched
}

}  // namespace
