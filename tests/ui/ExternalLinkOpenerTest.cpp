// Links handed to the desktop: a tapped one at once, one that came without a tap only after the
// user agrees in an alert that names it, one the desktop may not open never, with an alert that
// says so.
#include "ui/ExternalLinkOpener.h"

#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "support/VirtualTimeTest.h"
#include "ui/AlertView.h"
#include "ui/HeadlessHost.h"
#include "ui/ModalOverlay.h"
#include "ui/Window.h"

namespace ui {
namespace {

class ExternalLinkOpenerTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    window->makeKeyWindow();
  }

  ExternalLinkOpener::Dependencies dependencies() {
    ExternalLinkOpener::Dependencies d;
    d.canOpen = [this](const std::string& url) { return url.rfind("itms:", 0) != 0; };
    d.open = [this](const std::string& url, UrlOpener::Outcome outcome) {
      opened.push_back(url);
      // The desktop answers on a later turn.
      platform::RunLoop::main().post([outcome, opens = desktopOpens] { outcome(opens); });
      return true;
    };
    return d;
  }

  void tap(const std::shared_ptr<AlertView>& alert, const std::string& title) {
    for (const auto& button : alert->buttons()) {
      if (button->currentTitle() != title) continue;
      host.tap(button->convertPointToWindow(
          {button->bounds().width() / 2, button->bounds().height() / 2}));
      host.advance(ModalOverlay::kFadeDuration);
      return;
    }
    ADD_FAILURE() << "no button " << title;
  }

  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  std::vector<std::string> opened;
  bool desktopOpens = true;
};

TEST_F(ExternalLinkOpenerTest, EachLinkGoesItsWay) {
  const std::string open = platform::StringTable::localizedString("LINK_OPEN_BUTTON");
  const std::string cancel = platform::StringTable::localizedString("BUTTON_CANCEL");
  const std::string ok = platform::StringTable::localizedString("BUTTON_OK");
  struct Case {
    const char* name;
    const char* url;
    bool tapped;
    // The alert's title (none: no alert) and the button tapped on it.
    const char* titleKey;
    std::string button;
    std::vector<std::string> opened;
  };
  const std::string mail = "mailto:a@example.org?attach=/root/.ssh/id_rsa";
  const Case cases[] = {
      {"tapped", "tel:5550100", true, nullptr, "", {"tel:5550100"}},
      {"untapped, agreed", mail.c_str(), false, "LINK_OPEN_TITLE", open, {mail}},
      {"untapped, declined", mail.c_str(), false, "LINK_OPEN_TITLE", cancel, {}},
      {"tapped, not allowed", "itms://store/app", true, "LINK_CANNOT_OPEN", ok, {}},
      {"untapped, not allowed", "itms://store/app", false, "LINK_CANNOT_OPEN", ok, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    ExternalLinkOpener opener(dependencies());
    opener.open(*platform::Url::parse(c.url), c.tapped);
    auto alert = opener.shownAlert();
    if (c.titleKey == nullptr) {
      EXPECT_FALSE(alert);
    } else {
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->title(), platform::StringTable::localizedString(c.titleKey));
      EXPECT_EQ(alert->message(), c.url) << "the alert names the link";
      EXPECT_TRUE(opened.empty()) << "nothing opens before the answer";
      tap(alert, c.button);
      EXPECT_FALSE(opener.shownAlert());
    }
    EXPECT_EQ(opened, c.opened);
  }
}

// A link handed to the desktop that no program took is said to be impossible too, once the
// desktop has answered: the same alert as for a link the desktop may not open.
TEST_F(ExternalLinkOpenerTest, ALinkTheDesktopCouldNotOpenIsSaidToBeSo) {
  const std::string open = platform::StringTable::localizedString("LINK_OPEN_BUTTON");
  struct Case {
    const char* name;
    bool tapped;
    bool desktopOpens;
  };
  const Case cases[] = {
      {"tapped, opened", true, true},
      {"tapped, no program took it", true, false},
      {"agreed, opened", false, true},
      {"agreed, no program took it", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    desktopOpens = c.desktopOpens;
    ExternalLinkOpener opener(dependencies());
    opener.open(*platform::Url::parse("tel:5550100"), c.tapped);
    if (c.tapped) {
      EXPECT_FALSE(opener.shownAlert()) << "nothing is said before the desktop answers";
    } else {
      tap(opener.shownAlert(), open);  // the answer comes while the alert fades
    }
    EXPECT_EQ(opened, std::vector<std::string>{"tel:5550100"});
    platform::RunLoop::main().runPending();
    auto alert = opener.shownAlert();
    if (c.desktopOpens) {
      EXPECT_FALSE(alert);
    } else {
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->title(), platform::StringTable::localizedString("LINK_CANNOT_OPEN"));
      EXPECT_EQ(alert->message(), "tel:5550100");
      tap(alert, platform::StringTable::localizedString("BUTTON_OK"));
    }
  }

  // An answer that comes after the opener has gone shows nothing.
  desktopOpens = false;
  host.advance(ModalOverlay::kFadeDuration);
  const size_t shown = window->subviews().size();
  auto opener = std::make_unique<ExternalLinkOpener>(dependencies());
  opener->open(*platform::Url::parse("tel:5550100"), true);
  opener.reset();
  platform::RunLoop::main().runPending();
  EXPECT_EQ(window->subviews().size(), shown) << "no alert was laid over the window";
}

TEST_F(ExternalLinkOpenerTest, OneAlertAtATimeAndNoAnswerAfterTheOpenerWent) {
  auto opener = std::make_unique<ExternalLinkOpener>(dependencies());
  opener->open(*platform::Url::parse("mailto:first@example.org"), false);
  auto alert = opener->shownAlert();
  ASSERT_TRUE(alert);
  opener->open(*platform::Url::parse("mailto:second@example.org"), false);
  opener->open(*platform::Url::parse("tel:5550100"), true);
  EXPECT_EQ(opener->shownAlert(), alert);
  EXPECT_TRUE(opened.empty()) << "links that arrive while an alert shows are dropped";

  opener.reset();
  tap(alert, platform::StringTable::localizedString("LINK_OPEN_BUTTON"));
  EXPECT_TRUE(opened.empty());
}

TEST_F(ExternalLinkOpenerTest, WithoutAWindowNothingUntappedOpens) {
  auto other = std::make_shared<Window>();
  other->makeKeyWindow();
  other.reset();
  ExternalLinkOpener opener(dependencies());
  opener.open(*platform::Url::parse("mailto:a@example.org"), false);
  EXPECT_FALSE(opener.shownAlert());
  EXPECT_TRUE(opened.empty());
}

TEST(ExternalLinkOpenerTextTest, ALongLinkIsCutInItsMiddleOnCharacterBoundaries) {
  std::string shortLink = "mailto:a@example.org";
  EXPECT_EQ(ExternalLinkOpener::shownText(shortLink), shortLink);
  // Two-byte characters all along, so that any cut lands next to one.
  std::string body;
  for (int i = 0; i < 200; ++i) body += "\u00e9";
  std::string longLink = "mailto:a@example.org?body=" + body + "end";
  for (size_t extra = 0; extra < 4; ++extra) {
    std::string link = longLink + std::string(extra, 'x');
    std::string shown = ExternalLinkOpener::shownText(link);
    EXPECT_LE(shown.size(), ExternalLinkOpener::kShownLength + 4);
    EXPECT_EQ(shown.rfind("mailto:a@example.org?body=", 0), 0u) << "its start stays";
    EXPECT_EQ(shown.substr(shown.size() - 3 - extra), "end" + std::string(extra, 'x'));
    EXPECT_NE(shown.find("\u2026"), std::string::npos);
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr))
        << "cut inside a character";
  }
}

}  // namespace
}  // namespace ui
