// A tracked link whose server redirects out of the web (to a mail address with an attachment,
// say) reaches the desktop's opener only after the user agrees: followed for real against a
// local server, with an xdg-open of the test's own recording what it is handed.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main/MainScreenTestSupport.h"
#include "app/main/ZubLoadingView.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "support/FakeXdgOpen.h"
#include "support/ScopedEnvironment.h"
#include "support/TestHttpServer.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/ExternalLinkOpener.h"
#include "ui/HeadlessHost.h"
#include "ui/ModalOverlay.h"
#include "ui/Window.h"

namespace {

// A limit against a walk that never ends; passing steps take milliseconds.
constexpr double kLimit = 20;
const char* const kMail = "mailto:a@example.org?attach=/root/.ssh/id_rsa";

class ZubTrackedLinkDesktopTest : public mainscreentest::MainScreenFixture {
 protected:
  void SetUp() override {
    MainScreenFixture::SetUp();
    // The walk runs over real HTTP: real time.
    platform::Clock::setCurrent(nullptr);
    ui::Application::shared().setUrlOpener(nullptr);
    server_.setHandler([](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.status = 302;
      reply.headers = {
          {"Location", request.path == "/ct/mail" ? std::string(kMail) : std::string("/landing")}};
      if (request.path == "/landing") {
        reply.status = 200;
        reply.headers.clear();
        reply.body = "landed";
      }
      return reply;
    });
    ASSERT_TRUE(server_.start());
    environment_.set("ZUB_REFERRAL_HOST", "127.0.0.1");
    makeScreen();
    window_->addSubview(screen_->view());
    window_->makeKeyWindow();
  }

  std::shared_ptr<ui::AlertView> follow(const std::string& path) {
    screen_->handleURL(platform::Url::parse(server_.url(path)).value());
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return screen_->loadingView() == nullptr; }, kLimit));
    return screen_->linkOpener().shownAlert();
  }

  void answer(const std::shared_ptr<ui::AlertView>& alert, const std::string& key) {
    for (const auto& button : alert->buttons()) {
      if (button->currentTitle() != platform::StringTable::localizedString(key)) continue;
      host_.tap(button->convertPointToWindow(
          {button->bounds().width() / 2, button->bounds().height() / 2}));
    }
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return !screen_->linkOpener().shownAlert(); }, kLimit));
  }

  testsupport::FakeXdgOpen desktop_;
  testsupport::ScopedEnvironment environment_;
  testsupport::TestHttpServer server_;
  std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
  ui::HeadlessHost host_{window_};
};

TEST_F(ZubTrackedLinkDesktopTest, ARedirectOutOfTheWebOpensOnlyOnceTheUserAgrees) {
  auto alert = follow("/ct/mail");
  ASSERT_TRUE(alert) << "the user is asked";
  EXPECT_EQ(alert->title(), platform::StringTable::localizedString("LINK_OPEN_TITLE"));
  EXPECT_EQ(alert->message(), "mailto:a@example.org") << "named as the desktop would get it";
  answer(alert, "BUTTON_CANCEL");

  alert = follow("/ct/mail");
  ASSERT_TRUE(alert);
  answer(alert, "LINK_OPEN_BUTTON");
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return !desktop_.recorded().empty(); }, kLimit));
  // Only the link the user agreed to: nothing went out before, nor after the first answer; and
  // the mail program gets it without the file it was to attach.
  EXPECT_EQ(desktop_.recorded(), std::vector<std::string>{"mailto:a@example.org"});
}

TEST_F(ZubTrackedLinkDesktopTest, ARedirectToAWebPageGoesOnByItself) {
  EXPECT_FALSE(follow("/ct/page"));
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return !desktop_.recorded().empty(); }, kLimit));
  EXPECT_EQ(desktop_.recorded(), std::vector<std::string>{server_.url("/landing")});
}

}  // namespace
