/*
 * Drives AlertView and ActionSheet through a headless window and checks button numbering, delegate
 * order, focus, touch blocking and layout. ModalFixture supplies a key window, a screen view
 * inside it and a host that taps, types and moves virtual time. Recorder turns the callbacks of
 * both delegate interfaces into one list of strings, so the order of calls is compared along with
 * their indexes. A test shows a modal, taps a button or dismisses it by code, and advances the
 * host where a fade must finish before the last callback is expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/VirtualTimeTest.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/HeadlessHost.h"
#include "ui/ModalOverlay.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

// Alerts and sheets log the same three words, so tests of either kind compare against the same
// strings.
class Recorder : public AlertViewDelegate, public ActionSheetDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView&, long i) override { add("clicked", i); }
  void alertViewWillDismissWithButtonIndex(AlertView&, long i) override { add("willDismiss", i); }
  void alertViewDidDismissWithButtonIndex(AlertView&, long i) override { add("didDismiss", i); }
  void actionSheetClickedButtonAtIndex(ActionSheet&, long i) override { add("clicked", i); }
  void actionSheetWillDismissWithButtonIndex(ActionSheet&, long i) override {
    add("willDismiss", i);
  }
  void actionSheetDidDismissWithButtonIndex(ActionSheet&, long i) override { add("didDismiss", i); }
  // An entry is the word and the index: a tap on button 2 gives "clicked 2", and a dismissal by
  // code with -1 gives "willDismiss -1".
  void add(const std::string& what, long index) {
    log.push_back(what + " " + std::to_string(index));
  }
  Log log;
};

// The members initialise in the order they are declared, and host is built from window, so window
// has to stay above it.
struct ModalFixture : testsupport::VirtualTimeTest {
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<View> screen = std::make_shared<View>(Rect(0, 0, 320, 568));

  // AlertView's show() takes no window, so it depends on the key window made here; ActionSheet is
  // given the screen view instead, which must already be in the window.
  void SetUp() override {
    testsupport::VirtualTimeTest::SetUp();
    window->addSubview(screen);
    window->makeKeyWindow();
  }
  // Taps a point in the window and not the button itself, so whatever lies on top there receives
  // it. The point is the button's centre: a button of 100 by 40 whose corner is at (10, 20) is
  // tapped at (60, 40). The button must already be laid out in the window, so show its alert or
  // sheet first.
  void tapButton(const std::shared_ptr<Button>& b) {
    host.tap(b->convertPointToWindow({b->bounds().width() / 2, b->bounds().height() / 2}));
  }
};

TEST_F(ModalFixture, AlertButtonsAreNumberedCancelFirstAndReportTheirIndex) {
  // The cancel title takes index 0 and the others follow in order, Settings 1 and Help 2; "More",
  // added later, is appended as 3.
  auto alert = std::make_shared<AlertView>("No location", "Turn it on", recorder, "OK",
                                           std::vector<std::string>{"Settings", "Help"});
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  EXPECT_EQ(alert->numberOfButtons(), 3);
  EXPECT_EQ(alert->buttonTitleAtIndex(2), "Help");
  // Index 3 is one past the end until "More" is added, and asking for it gives an empty title
  // instead of failing.
  EXPECT_EQ(alert->buttonTitleAtIndex(3), "");
  EXPECT_EQ(alert->addButtonWithTitle("More"), 3);
  // No button can have the index -99, so a handler that never ran cannot pass for one that did.
  long handled = -99;
  alert->setDismissHandler([&](long i) { handled = i; });
  ASSERT_TRUE(alert->show());
  EXPECT_FALSE(alert->show()) << "already showing";
  ASSERT_EQ(alert->buttons().size(), 4u);
  EXPECT_EQ(alert->buttons()[2]->currentTitle(), "Help");

  std::weak_ptr<AlertView> weak = alert;
  alert.reset();  // a shown alert keeps itself alive
  ASSERT_FALSE(weak.expired());
  // The locked pointer is a temporary that lasts until this statement ends, so it holds the alert
  // through the tap and not afterwards.
  tapButton(weak.lock()->buttons()[2]);
  EXPECT_EQ(recorder->log, (Log{"clicked 2", "willDismiss 2"}));
  // The tap reports the click and willDismiss at once, while didDismiss waits until the fade is
  // over.
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(recorder->log, (Log{"clicked 2", "willDismiss 2", "didDismiss 2"}));
  EXPECT_EQ(handled, 2);
  EXPECT_TRUE(weak.expired()) << "gone once dismissed";
  EXPECT_EQ(window->subviews().size(), 1u) << "the overlay is removed";
}

TEST_F(ModalFixture, AlertWithoutCancelAndWithoutKeyWindow) {
  // With no cancel button its index is -1 and the other buttons start at 0. This alert is never
  // shown, so it can live on the stack.
  AlertView bare("Title", "", recorder, std::nullopt, {"Only"});
  EXPECT_EQ(bare.cancelButtonIndex(), -1);
  EXPECT_EQ(bare.firstOtherButtonIndex(), 0);
  auto lonely = std::make_shared<AlertView>("t", "m", recorder, "OK", std::vector<std::string>{});
  auto otherWindow = std::make_shared<Window>();
  // Taking the key status away from the fixture's window and then destroying the new holder leaves
  // no key window, although the fixture's window still exists.
  otherWindow->makeKeyWindow();
  otherWindow.reset();
  EXPECT_FALSE(lonely->show()) << "no key window";
  EXPECT_FALSE(lonely->isVisible());
}

TEST_F(ModalFixture, APromptAlertTakesTheTypingAndKeepsItsText) {
  auto alert = std::make_shared<AlertView>("Name", "Who are you?", recorder, "Cancel",
                                           std::vector<std::string>{"OK"});
  // The default style has no text field; setting the plain text style creates one, at index 0
  // only.
  EXPECT_EQ(alert->textFieldAtIndex(0), nullptr);
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  auto field = alert->textFieldAtIndex(0);
  ASSERT_TRUE(field);
  EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
  field->setText("A");
  ASSERT_TRUE(alert->show());
  // Showing the alert gives the field the focus without a tap, so the typed "da" lands after the
  // "A" set earlier and makes "Ada".
  EXPECT_TRUE(field->isFirstResponder());
  host.type("da");
  tapButton(alert->buttons()[1]);
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(field->text(), "Ada");
  EXPECT_FALSE(field->isFirstResponder()) << "the typing leaves with the alert";
  EXPECT_EQ(window->firstResponder(), nullptr);
}

// A message of any length keeps its beginning, and the panel stays inside the window with every
// button whole and tappable, in a tall window as in a short one.
TEST_F(ModalFixture, AnAlertOfAnyLengthFitsItsWindowWithItsButtons) {
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "line " + std::to_string(i) + "\n";
  // Each message is long enough to be cut. The last one puts three short words before 100,000
  // letters without a break, so it has places to wrap and then none.
  struct Case {
    const char* name;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
  } cases[] = {
      {"one huge word", "127.0.0.1", std::string(400'000, 'W'), {"OK"}},
      {"many lines", "127.0.0.1", lines, {"OK", "Stop this page's dialogs"}},
      {"many words",
       std::string(2000, 'T'),
       std::string(100'000, 'w').replace(0, 0, "a b c "),
       {"Cancel", "OK", "Stop this page's dialogs"}},
  };
  for (double height : {568.0, 240.0}) {
    window->setFrame(Rect(0, 0, 320, height));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in a window " + std::to_string(height) + " high");
      auto alert =
          std::make_shared<AlertView>(c.title, c.message, recorder, std::nullopt, c.buttons);
      // The limit counts characters but size() counts bytes, and a UTF-8 character takes at most
      // four.
      EXPECT_LE(alert->message().size(), AlertView::kMaxMessageCharacters * 4);
      // The ellipsis is three bytes in UTF-8, so the last three bytes show that the end of the
      // message was cut.
      EXPECT_EQ(alert->message().substr(alert->message().size() - 3), "\u2026");
      ASSERT_TRUE(alert->show());
      ASSERT_EQ(alert->buttons().size(), c.buttons.size());
      for (const auto& button : alert->buttons()) {
        // A null target view converts to window coordinates, the ones that the window's height and
        // hitTest use.
        Rect shown = button->convertRectToView(button->bounds(), nullptr);
        EXPECT_GE(shown.y(), 0) << button->currentTitle();
        EXPECT_LE(shown.maxY(), height) << button->currentTitle();
        EXPECT_EQ(window->hitTest(shown.center(), nullptr), button)
            << button->currentTitle() << " can be tapped";
      }
      // Each alert is dismissed before the next is shown, so a leftover overlay cannot cover the
      // buttons under test.
      alert->dismissWithClickedButtonIndex(0, false);
      host.advance(ModalOverlay::kFadeDuration);
    }
  }
}

// Two buttons whose titles do not fit side by side are stacked, each whole.
TEST_F(ModalFixture, TwoLongButtonTitlesAreStacked) {
  auto alert =
      std::make_shared<AlertView>("Title", "Message", recorder, std::nullopt,
                                  std::vector<std::string>{"OK", "Stop this page's dialogs"});
  ASSERT_TRUE(alert->show());
  ASSERT_EQ(alert->buttons().size(), 2u);
  // A stacked button spans the whole panel, and the next check shows that index order runs
  // downwards.
  EXPECT_EQ(alert->buttons()[0]->frame().width(), AlertView::kWidth);
  EXPECT_GT(alert->buttons()[1]->frame().y(), alert->buttons()[0]->frame().y());
  alert->dismissWithClickedButtonIndex(0, false);
  host.advance(ModalOverlay::kFadeDuration);

  auto pair = std::make_shared<AlertView>("Title", "Message", recorder, "Cancel",
                                          std::vector<std::string>{"OK"});
  ASSERT_TRUE(pair->show());
  EXPECT_EQ(pair->buttons()[0]->frame().y(), pair->buttons()[1]->frame().y()) << "side by side";
  pair->dismissWithClickedButtonIndex(0, false);
  host.advance(ModalOverlay::kFadeDuration);
}

// Numbers run destructive, others, cancel, and a kind that is absent takes no number and reports
// -1. With all three kinds, Delete is 0, A and B are 1 and 2, and Cancel is 3.
TEST_F(ModalFixture, ActionSheetIndexesDestructiveFirstCancelLast) {
  struct Case {
    const char* name;
    std::optional<std::string> cancel, destructive;
    std::vector<std::string> others;
    long cancelIndex, destructiveIndex, firstOther, count;
  };
  const Case cases[] = {
      {"cancel and destructive", "Cancel", "Delete", {}, 1, 0, -1, 2},
      {"all three kinds", "Cancel", "Delete", {"A", "B"}, 3, 0, 1, 4},
      {"others and cancel", "Cancel", std::nullopt, {"A"}, 1, -1, 0, 2},
      {"destructive alone", std::nullopt, "Delete", {}, -1, 0, -1, 1},
      {"none", std::nullopt, std::nullopt, {}, -1, -1, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionSheet sheet("Delete all?", recorder, c.cancel, c.destructive, c.others);
    EXPECT_EQ(sheet.cancelButtonIndex(), c.cancelIndex);
    EXPECT_EQ(sheet.destructiveButtonIndex(), c.destructiveIndex);
    EXPECT_EQ(sheet.firstOtherButtonIndex(), c.firstOther);
    EXPECT_EQ(sheet.numberOfButtons(), c.count);
    // Only a sheet with a cancel title has one to compare; the optional must not be read when
    // empty.
    if (c.cancel) {
      EXPECT_EQ(sheet.buttonTitleAtIndex(c.cancelIndex), *c.cancel);
    }
  }
}

TEST_F(ModalFixture, ActionSheetReportsTappedAndCodeGivenIndexes) {
  long handled = -99;
  // Tapping the destructive button.
  auto sheet = std::make_shared<ActionSheet>("Delete all?", recorder, "Cancel", "Delete",
                                             std::vector<std::string>{});
  // The handler is set once and serves both showings below, so the same sheet can be shown again
  // after a dismissal.
  sheet->setDismissHandler([&](long i) { handled = i; });
  ASSERT_TRUE(sheet->showInView(screen));
  ASSERT_EQ(sheet->buttons().size(), 2u);
  // The cancel button lies below the destructive one, at the bottom of the screen.
  EXPECT_GT(sheet->buttons()[1]->convertPointToWindow({0, 0}).y,
            sheet->buttons()[0]->convertPointToWindow({0, 0}).y);
  // The index is signed because -1 means no such button; the cast is valid here since this sheet
  // has a destructive button.
  tapButton(sheet->buttons()[static_cast<size_t>(sheet->destructiveButtonIndex())]);
  host.advance(1);
  EXPECT_EQ(recorder->log, (Log{"clicked 0", "willDismiss 0", "didDismiss 0"}));
  EXPECT_EQ(handled, 0);

  // Dismissed by code with -1, at once: no click is reported.
  recorder->log.clear();
  ASSERT_TRUE(sheet->showInView(screen));
  // Without animation both callbacks come before this call returns, so time is not advanced.
  sheet->dismissWithClickedButtonIndex(-1, false);
  EXPECT_EQ(recorder->log, (Log{"willDismiss -1", "didDismiss -1"}));
  EXPECT_EQ(handled, -1);
  EXPECT_FALSE(sheet->isVisible());
  sheet->dismissWithClickedButtonIndex(1, false);  // not shown: nothing
  EXPECT_EQ(recorder->log.size(), 2u);

  // A view outside any window cannot show a sheet.
  EXPECT_FALSE(sheet->showInView(std::make_shared<View>(Rect(0, 0, 10, 10))));
}

TEST_F(ModalFixture, OverlayKeepsTouchesFromTheScreenBelow) {
  int taps = 0;
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(Rect(0, 0, 320, 100));
  button->addTarget([&](Control&, const Event*) { ++taps; }, ControlEventTouchUpInside);
  screen->addSubview(button);
  auto sheet = std::make_shared<ActionSheet>("", recorder, "Cancel", std::nullopt,
                                             std::vector<std::string>{});
  sheet->showInView(screen);
  // This point lies inside the screen's button, which covers y from 0 to 100, but the overlay is
  // above it.
  host.tap({160, 50});
  EXPECT_EQ(taps, 0);
  EXPECT_TRUE(recorder->log.empty()) << "a tap beside the sheet does not dismiss it";
  tapButton(sheet->buttons()[0]);
  host.advance(1);
  host.tap({160, 50});
  // The same tap now counts, which shows that the overlay stopped the first one and not a wrong
  // position.
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace ui
