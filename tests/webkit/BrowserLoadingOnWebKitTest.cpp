// The in-app browser's loading state on the real engine under a private X server, with pages
// served on 127.0.0.1: a navigation the engine blocks (a port of another kind of service) ends
// the toolbar's loading state, and the error page says why when the user tapped its link.
// (The engine follows no such link, nor asks about it: without the error page the tap would do
// nothing and say nothing.)
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/browser/WebBrowserViewController.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "support/TestHttpServer.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebEngineWarmer.h"
#include "webkit/BrowserOnEngineTest.h"
#include "webkit/EngineDisplay.h"

namespace {

// A limit against an engine that never answers; passing steps take milliseconds.
constexpr double kLimit = 30;

// A page whose first row links to a port the engine never connects to.
const char* const kPage =
    "<!doctype html><html><head><title>Ports</title><style>body{margin:0}"
    "a,div{display:block;height:50px;width:300px}</style></head><body>"
    "<a href='http://127.0.0.1:9/discard'>A blocked port</a>"
    "</body></html>";

// Remembers the loading state the browser last showed.
class LoadingToolbar : public WebBrowserToolbar {
 public:
  bool backEnabled() const override { return false; }
  void setBackEnabled(bool) override {}
  void setForwardEnabled(bool) override {}
  void setLoading(bool value) override { loading = value; }
  void showBrowserControls(bool) override {}
  void hideBrowserControls(bool) override {}

  bool loading = false;
};

class BrowserLoadingOnWebKitTest : public testsupport::BrowserOnEngineTest {
 protected:
  BrowserLoadingOnWebKitTest() : BrowserOnEngineTest(kLimit) {}

  void SetUp() override {
    ASSERT_TRUE(testsupport::useEngineDisplay());
    server_.setHandler([](const testsupport::RecordedRequest&) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html; charset=utf-8";
      reply.body = kPage;
      return reply;
    });
    ASSERT_TRUE(server_.start());
    window_->makeKeyWindow();
    host_.attachToRunLoop();
    WebBrowserViewController::Dependencies dependencies;
    dependencies.makeWebView = [engine = warmer_->engineForPages()](const ui::Rect& frame) {
      return std::make_shared<ui::EngineWebView>(frame, engine);
    };
    dependencies.toolbar = toolbar_;
    dependencies.openApplicationURL = [](const std::string&) {};
    show(WebBrowserViewController::create(std::move(dependencies)));
    browser_->loadUrl(*platform::Url::parse(server_.url("/")));
    ASSERT_TRUE(waitFor([&] { return web().title() == "Ports" && !toolbar_->loading; }));
  }

  void tapRow(int row) { host_.tap(web().convertPointToWindow({100, 25.0 + 50 * row})); }

  testsupport::TestHttpServer server_;
  std::shared_ptr<LoadingToolbar> toolbar_ = std::make_shared<LoadingToolbar>();
  std::shared_ptr<ui::WebEngineWarmer> warmer_ = ui::WebEngineWarmer::create(window_);
};

TEST_F(BrowserLoadingOnWebKitTest, ATappedLinkToABlockedPortEndsLoadingAndSaysWhy) {
  tapRow(0);
  ASSERT_TRUE(waitFor([&] { return browser_->errorView() != nullptr; }));
  EXPECT_FALSE(toolbar_->loading);
  EXPECT_EQ(testsupport::errorText(browser_->errorView()),
            platform::StringTable::localizedString("WEB_PORT_NOT_ALLOWED"));
}

}  // namespace
