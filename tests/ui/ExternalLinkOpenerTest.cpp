// Links handed to the desktop: a tapped one at once, one that came without a tap only after the
// user agrees in an alert that names it, one the desktop may not open never, with an alert that
// says so.
#include "ui/ExternalLinkOpener.h"

#include <memory>
#include <optional>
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

// Stands in for the desktop with two callbacks and answers alerts by tapping their buttons through
// the headless host. The window must be key before an opener is asked to show an alert, which
// SetUp sees to.
class ExternalLinkOpenerTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    window->makeKeyWindow();
  }

  ExternalLinkOpener::Dependencies dependencies() {
    ExternalLinkOpener::Dependencies d;
    // Searching from position 0 only makes this a prefix test: links that start with "itms:" are
    // refused, all others allowed.
    d.canOpen = [this](const std::string& url) { return url.rfind("itms:", 0) != 0; };
    d.open = [this](const std::string& url, UrlOpener::Outcome outcome) {
      // Recorded at the hand-over, before the outcome is known, so the list tells what was passed
      // on and not what was opened in the end. The answer copies desktopOpens now; changing the
      // flag later does not alter an answer already posted.
      opened.push_back(url);
      // The desktop answers on a later turn.
      platform::RunLoop::main().post([outcome, opens = desktopOpens] { outcome(opens); });
      return true;
    };
    return d;
  }

  // Taps the centre of the button with this title, taken from the button's own coordinates to the
  // window's, and then lets the fade time pass so that the next step does not meet an alert that
  // is still closing. A missing title is reported as a failure, but the calling test goes on.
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
  // Built from the window, so it has to be declared after it: members are initialised in the order
  // of their declaration.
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
    // Borrowed from a literal or from one of the strings below, which therefore have to live as
    // long as the table.
    const char* url;
    bool tapped;
    // The alert's title (none: no alert) and the button tapped on it.
    const char* titleKey;
    std::string button;
    std::vector<std::string> opened;
    // What the alert names, when not the link itself.
    std::string shown = "";
  };
  // The attachment field is expected to be gone from both the alert and the hand-over, which
  // leaves just the address.
  const std::string mail = "mailto:a@example.org?attach=/root/.ssh/id_rsa";
  const std::string handed = "mailto:a@example.org";
  // A mail program reads the fields up to the link's end, "#" included.
  const std::string subject(300, 's');
  // The "#" would end the query under the usual reading of a URL, which would leave the attachment
  // in the fragment. The rows below expect it to be dropped all the same, and the "#" itself to be
  // handed over as "%23", so that it stays part of the subject.
  const std::string hidden =
      "mailto:boss@example.com?subject=" + subject + "Invoice#&attach=/root/.ssh/id_rsa";
  const std::string hiddenHanded = "mailto:boss@example.com?subject=" + subject + "Invoice%23";
  const Case cases[] = {
      {"tapped", "tel:5550100", true, nullptr, "", {"tel:5550100"}},
      {"untapped, agreed", mail.c_str(), false, "LINK_OPEN_TITLE", open, {handed}, handed},
      {"untapped, declined", mail.c_str(), false, "LINK_OPEN_TITLE", cancel, {}, handed},
      {"tapped, not allowed", "itms://store/app", true, "LINK_CANNOT_OPEN", ok, {}},
      {"untapped, not allowed", "itms://store/app", false, "LINK_CANNOT_OPEN", ok, {}},
      {"tapped, attachment after a #", hidden.c_str(), true, nullptr, "", {hiddenHanded}},
      {"untapped, attachment after a #",
       hidden.c_str(),
       false,
       "LINK_OPEN_TITLE",
       open,
       {hiddenHanded},
       hiddenHanded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    // A new opener for each row, because one that still shows an alert drops the links that
    // follow.
    ExternalLinkOpener opener(dependencies());
    opener.open(*platform::Url::parse(c.url), c.tapped);
    auto alert = opener.shownAlert();
    if (c.titleKey == nullptr) {
      EXPECT_FALSE(alert);
    } else {
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->title(), platform::StringTable::localizedString(c.titleKey));
      EXPECT_EQ(alert->message(), c.shown.empty() ? c.url : c.shown)
          << "the alert names the link as it is handed over, whole";
      EXPECT_TRUE(opened.empty()) << "nothing opens before the answer";
      tap(alert, c.button);
      EXPECT_FALSE(opener.shownAlert());
    }
    // For a tapped link this runs without a turn of the loop, so the hand-over must have happened
    // inside open() itself.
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
    // Handed over once in each row, whatever the desktop answers.
    EXPECT_EQ(opened, std::vector<std::string>{"tel:5550100"});
    // Delivers the answer for the tapped rows, where nothing has turned the loop since the
    // hand-over.
    platform::RunLoop::main().runPending();
    auto alert = opener.shownAlert();
    if (c.desktopOpens) {
      EXPECT_FALSE(alert);
    } else {
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->title(), platform::StringTable::localizedString("LINK_CANNOT_OPEN"));
      EXPECT_EQ(alert->message(), "tel:5550100");
      // Closes the alert so that it does not lie over the window when the next row taps its own.
      tap(alert, platform::StringTable::localizedString("BUTTON_OK"));
    }
  }

  // An answer that comes after the opener has gone shows nothing.
  desktopOpens = false;
  // Lets closing alerts finish before the window's views are counted, as the count is the baseline
  // for the check below.
  host.advance(ModalOverlay::kFadeDuration);
  const size_t shown = window->subviews().size();
  auto opener = std::make_unique<ExternalLinkOpener>(dependencies());
  opener->open(*platform::Url::parse("tel:5550100"), true);
  // The answer is still queued here and holds the outcome callback, which is then called with its
  // opener already destroyed.
  opener.reset();
  platform::RunLoop::main().runPending();
  EXPECT_EQ(window->subviews().size(), shown) << "no alert was laid over the window";
}

// Holds its own pointer to the alert, so that the buttons can still be tapped once the opener is
// destroyed. Agreeing then must hand over nothing, since the opener that asked is gone.
TEST_F(ExternalLinkOpenerTest, OneAlertAtATimeAndNoAnswerAfterTheOpenerWent) {
  auto opener = std::make_unique<ExternalLinkOpener>(dependencies());
  opener->open(*platform::Url::parse("mailto:first@example.org"), false);
  auto alert = opener->shownAlert();
  ASSERT_TRUE(alert);
  opener->open(*platform::Url::parse("mailto:second@example.org"), false);
  opener->open(*platform::Url::parse("tel:5550100"), true);
  // The same object, not just some alert: the later links neither replaced the question nor queued
  // behind it. That goes for the tapped one as well, which would otherwise open at once.
  EXPECT_EQ(opener->shownAlert(), alert);
  EXPECT_TRUE(opened.empty()) << "links that arrive while an alert shows are dropped";

  opener.reset();
  tap(alert, platform::StringTable::localizedString("LINK_OPEN_BUTTON"));
  EXPECT_TRUE(opened.empty());
}

TEST_F(ExternalLinkOpenerTest, WithoutAWindowNothingUntappedOpens) {
  auto other = std::make_shared<Window>();
  // Takes the key role from the fixture's window and is then released, so no key window is left to
  // lay an alert over although the fixture's window still exists. The link cannot be asked about
  // and so must not open.
  other->makeKeyWindow();
  other.reset();
  ExternalLinkOpener opener(dependencies());
  opener.open(*platform::Url::parse("mailto:a@example.org"), false);
  EXPECT_FALSE(opener.shownAlert());
  EXPECT_TRUE(opened.empty());
}

// A long link keeps every parameter's name in sight: a page cannot hide "attach=" behind a long
// value.
TEST(ExternalLinkOpenerTextTest, ALongLinkKeepsEveryParametersName) {
  const std::string longText(300, 's');
  std::string accents;
  // Each of these characters takes two bytes in UTF-8, 400 in all, so a cut made by counting bytes
  // alone could split one.
  for (int i = 0; i < 200; ++i) accents += "\u00e9";
  struct Case {
    const char* name;
    std::string url;
    // What the shown text holds, and what it must not.
    std::vector<std::string> holds;
    // Mostly the full 300-character run: its absence proves that the value was really shortened.
    std::vector<std::string> lacks;
  };
  // A short link comes back unchanged. In a shortened one a space stands before the separators, as
  // in "a ?subject=sss", an ellipsis marks what was cut, and names are decoded, so "%61ttach"
  // reads "attach".
  const Case cases[] = {
      {"short", "https://example.org/a?attach=/x", {"https://example.org/a?attach=/x"}, {}},
      {"attachment behind a long subject",
       "https://example.org/a?subject=" + longText + "&attach=/root/.ssh/id_rsa",
       {"https://example.org/a ?subject=sss", "\u2026 &attach=/root/.ssh/id_rsa"},
       {longText}},
      {"attachment first, long body after",
       "https://example.org/a?attach=/etc/passwd&body=" + longText,
       {"?attach=/etc/passwd &body=sss"},
       {longText}},
      {"escaped names are shown decoded",
       "https://example.org/a?body=" + longText + "&%61ttach=/etc/passwd&att%61chment=/x",
       {"&attach=/etc/passwd", "&attachment=/x"},
       {}},
      {"a semicolon separates too",
       "https://example.org/a?body=" + longText + ";attach=/x",
       {";attach=/x"},
       {}},
      {"many parameters",
       "zub://query/ask?question=" + longText + "&a=1&b=2&c=3&d=4&e=5&f=6&g=7",
       {"zub://query/ask ?question=", " &a=1 &b=2 &c=3 &d=4 &e=5 &f=6 &g=7"},
       {}},
      {"a long address before the query",
       "https://example.org/" + longText + "?attach=/x",
       {"https://example.org/sss", "\u2026 ?attach=/x"},
       {}},
      {"the part after #", "https://example.org/?q=1#" + longText + "&attach=/x", {"?q=1#"}, {}},
      {"a long name loses its middle",
       "https://example.org/a?" + longText + "=1&attach=/x",
       {"&attach=/x", "\u2026"},
       {longText}},
      {"accented text is cut between characters",
       "https://example.org/a?body=" + accents + "&attach=/x",
       {"&attach=/x"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> shown = ExternalLinkOpener::shownText(c.url);
    ASSERT_TRUE(shown);
    for (const std::string& part : c.holds) {
      EXPECT_NE(shown->find(part), std::string::npos) << *shown << "\nlacks " << part;
    }
    for (const std::string& part : c.lacks) {
      EXPECT_EQ(shown->find(part), std::string::npos) << *shown;
    }
    // The limit is in bytes, and the ellipsis and the added spaces count towards it.
    EXPECT_LE(shown->size(), ExternalLinkOpener::kShownLength) << *shown;
    EXPECT_TRUE(g_utf8_validate(shown->data(), static_cast<gssize>(shown->size()), nullptr))
        << "cut inside a character";
  }
}

// A mail address is shown whole, as the desktop gets it, and its alert stays on the screen; one
// too long for that is not offered.
TEST_F(ExternalLinkOpenerTest, AMailAddressIsShownWholeOnTheScreen) {
  const std::string head = "mailto:a@example.org?subject=";
  // Exactly kMostShownLength bytes, filled with a wide letter so that the text takes many lines.
  // The attachment is dropped before the length is judged, so adding one does not push the link
  // over the limit, while a single further "W" does.
  const std::string longest =
      head + std::string(ExternalLinkOpener::kMostShownLength - head.size(), 'W');
  EXPECT_EQ(ExternalLinkOpener::shownText(longest + "&attach=/etc/passwd"), longest);
  EXPECT_FALSE(ExternalLinkOpener::shownText(longest + "W"));

  ExternalLinkOpener opener(dependencies());
  opener.open(*platform::Url::parse(longest), false);
  auto alert = opener.shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), longest);
  // Every view of the alert lies within the window.
  std::vector<std::shared_ptr<View>> views = window->subviews();
  for (size_t i = 0; i < views.size(); ++i) {
    // A copy, not a reference: the insert below may reallocate the vector. The loop goes by index
    // for the same reason and reaches the nested views as they are appended.
    const std::shared_ptr<View> view = views[i];
    views.insert(views.end(), view->subviews().begin(), view->subviews().end());
    Point topLeft = view->convertPointToWindow({0, 0});
    Point bottomRight =
        view->convertPointToWindow({view->bounds().width(), view->bounds().height()});
    // The vertical edges are what a long message puts at risk, since each further line makes the
    // alert taller.
    EXPECT_GE(topLeft.y, 0);
    EXPECT_LE(bottomRight.y, Window::kScreenSize.height);
  }
  tap(alert, platform::StringTable::localizedString("BUTTON_CANCEL"));

  // The same opener can be used again because the first alert was cancelled. One byte too many now
  // brings the refusal instead of the question.
  opener.open(*platform::Url::parse(longest + "W"), false);
  alert = opener.shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), platform::StringTable::localizedString("LINK_CANNOT_OPEN"));
  tap(alert, platform::StringTable::localizedString("BUTTON_OK"));
  EXPECT_TRUE(opened.empty());
}

TEST_F(ExternalLinkOpenerTest, ALinkWithMoreNamesThanAnAlertCanShowIsNotOffered) {
  std::string url = "https://example.org/a?";
  // The values are already one character long, so shortening them gains nothing: the hundred
  // parameters alone take 10 * 8 + 90 * 9 = 890 bytes. Names are not dropped to make room, so the
  // link gets no shown text at all.
  for (int i = 0; i < 100; ++i) url += "name" + std::to_string(i) + "=x&";
  url += "attach=/etc/passwd";
  EXPECT_FALSE(ExternalLinkOpener::shownText(url));
  ExternalLinkOpener opener(dependencies());
  opener.open(*platform::Url::parse(url), false);
  auto alert = opener.shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), platform::StringTable::localizedString("LINK_CANNOT_OPEN"));
  // A single button means there is nothing to agree to, so the user cannot open a link whose names
  // were not all shown.
  EXPECT_EQ(alert->numberOfButtons(), 1);
  tap(alert, platform::StringTable::localizedString("BUTTON_OK"));
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace ui
