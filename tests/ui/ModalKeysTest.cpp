// Dialogs hold the keyboard while they show: Return takes the default button, Escape the cancel
// button (a lone button counts as one, else the dialog just closes), the arrows and Tab pick among
// the buttons and Space or Return chooses the pick, a choice list's arrows start at its chosen
// entry; a prompt's field edits with the keys; nothing under the dialog hears a key or text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/VirtualTimeTest.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/ChoiceList.h"
#include "ui/HeadlessHost.h"
#include "ui/ModalOverlay.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

// Answers for alerts and sheets alike and writes both in the same words, so that one expected log
// serves either kind. The order of the entries is part of what the tests check: a click comes
// before its dismissal.
class Recorder : public AlertViewDelegate, public ActionSheetDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView&, long i) override {
    log.push_back("clicked " + std::to_string(i));
  }
  void alertViewDidDismissWithButtonIndex(AlertView&, long i) override {
    log.push_back("dismissed " + std::to_string(i));
  }
  void actionSheetClickedButtonAtIndex(ActionSheet&, long i) override {
    log.push_back("clicked " + std::to_string(i));
  }
  void actionSheetDidDismissWithButtonIndex(ActionSheet&, long i) override {
    log.push_back("dismissed " + std::to_string(i));
  }
  Log log;
};

// The view under the dialogs, focused: it must hear nothing while one shows.
class Behind : public View {
 public:
  using View::View;
  // SetUp focuses this view; if it could not take the focus, the zero counts at the end of the
  // tests would prove nothing.
  bool canBecomeFirstResponder() const override { return true; }
  bool keyDown(const KeyEvent&) override {
    ++keys;
    return true;
  }
  void insertText(const std::string& text) override { typed += text; }
  int keys = 0;
  std::string typed;
};

// The host is built from the window, so the window must stay declared before it. Time is virtual:
// a fade ends when a test advances the host, not by waiting.
struct ModalKeysTest : testsupport::VirtualTimeTest {
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<Behind> behind = std::make_shared<Behind>(Rect(0, 0, 320, 568));

  // The view joins the window before it is asked to take the focus, so that each dialog opens over
  // a view that would otherwise get the keys.
  void SetUp() override {
    VirtualTimeTest::SetUp();
    window->addSubview(behind);
    window->makeKeyWindow();
    behind->becomeFirstResponder();
  }
  // Presses the chords one after another, with no time passing between them. Each name must be one
  // that parse accepts, since its result is dereferenced unchecked.
  void keys(std::initializer_list<const char*> chords) {
    for (const char* chord : chords) host.pressKey(*KeyChord::parse(chord));
  }
  // A cancel title takes index 0 and moves the others up by one: "Cancel" with {"OK"} makes OK
  // button 1, while std::nullopt with {"OK"} makes it button 0.
  std::shared_ptr<AlertView> alert(std::optional<std::string> cancel,
                                   std::vector<std::string> others) {
    auto made = std::make_shared<AlertView>("Title", "Message", recorder, std::move(cancel),
                                            std::move(others));
    // An ASSERT cannot stand here, because it returns without a value and this method returns the
    // alert.
    EXPECT_TRUE(made->showInWindow(*window));
    return made;
  }
};

TEST_F(ModalKeysTest, ReturnAndEscapeAnswerEachKindOfDialog) {
  struct Case {
    const char* name;
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    const char* key;
    // The index expected in both log entries. At -1 the click entry is left out and only
    // "dismissed -1" is expected.
    long chosen;  // -1: closed without a button
  };
  const std::vector<Case> cases = {
      {"confirm, Return", "Cancel", {"OK"}, "Return", 1},
      {"confirm, keypad Enter", "Cancel", {"OK"}, "Enter", 1},
      {"confirm, Escape", "Cancel", {"OK"}, "Escape", 0},
      {"alert, Return", std::nullopt, {"OK"}, "Return", 0},
      {"alert, Escape", std::nullopt, {"OK"}, "Escape", 0},
      {"cancel alone, Return", "Close", {}, "Return", 0},
      {"three buttons, Escape", std::nullopt, {"A", "B", "C"}, "Escape", -1},
      {"three buttons, Return", std::nullopt, {"A", "B", "C"}, "Return", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One recorder serves all the cases, so what the case before logged has to go first.
    recorder->log.clear();
    auto shown = alert(c.cancel, c.others);
    keys({c.key});
    // The dismissal is reported when the fade ends; without this step the log would hold the click
    // alone.
    host.advance(ModalOverlay::kFadeDuration);
    Log expected;
    if (c.chosen >= 0) expected.push_back("clicked " + std::to_string(c.chosen));
    expected.push_back("dismissed " + std::to_string(c.chosen));
    EXPECT_EQ(recorder->log, expected);
    EXPECT_FALSE(shown->isVisible());
  }
  // The count is not reset between cases, so one check here covers every key pressed above.
  EXPECT_EQ(behind->keys, 0);
}

TEST_F(ModalKeysTest, ReturnAnswersADialogOnceAndTheNextReturnGoesBehindIt) {
  alert(std::nullopt, {"OK"});
  keys({"Return"});
  // The click is reported at once, before any time has passed; the dismissal has to wait for the
  // fade.
  EXPECT_EQ(recorder->log, (Log{"clicked 0"}));
  // While it fades out it still holds the keys: a second Return presses nothing behind it.
  keys({"Return"});
  EXPECT_EQ(behind->keys, 0);
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(recorder->log, (Log{"clicked 0", "dismissed 0"}));
  keys({"Return"});
  // The view gets the keys back when the dialog is gone, without the test focusing it again.
  EXPECT_EQ(behind->keys, 1);
}

// The buttons are Cancel 0, One 1, Two 2. From no pick, Down gives 0, Down and Tab give 2, Right
// wraps to 0, shift+Tab wraps back to 2 and Up gives 1, which Space then chooses.
TEST_F(ModalKeysTest, ArrowsAndTabPickAButtonWithARingAndSpaceOrReturnChoosesIt) {
  auto shown = alert("Cancel", {"One", "Two"});
  keys({"Down"});
  EXPECT_EQ(shown->keyboardPick(), 0);
  EXPECT_TRUE(shown->buttons()[0]->showsFocusRing());
  keys({"Down", "Tab"});
  EXPECT_EQ(shown->keyboardPick(), 2);
  EXPECT_FALSE(shown->buttons()[0]->showsFocusRing());
  EXPECT_TRUE(shown->buttons()[2]->showsFocusRing());
  keys({"Right"});
  EXPECT_EQ(shown->keyboardPick(), 0) << "round from the last to the first";
  keys({"shift+Tab", "Up"});
  EXPECT_EQ(shown->keyboardPick(), 1);
  keys({"space"});
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(recorder->log, (Log{"clicked 1", "dismissed 1"}));
  EXPECT_EQ(behind->keys, 0);
  EXPECT_EQ(behind->typed, "") << "the space typed nothing behind the dialog";
}

// With nothing picked, Up starts from the end, so of the buttons 0 and 1 it picks 1. The same
// sheet is then shown a second time, and Escape closes it with -1 and no click.
TEST_F(ModalKeysTest, ASheetWithoutCancelClosesOnEscapeAndHasNoDefault) {
  auto sheet = std::make_shared<ActionSheet>("Share", recorder, std::nullopt, "Delete",
                                             std::vector<std::string>{"Copy"});
  ASSERT_TRUE(sheet->showInView(behind));
  keys({"Return"});
  EXPECT_TRUE(sheet->isVisible()) << "nothing to take by default";
  keys({"Up", "Return"});
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(recorder->log, (Log{"clicked 1", "dismissed 1"}));
  recorder->log.clear();
  ASSERT_TRUE(sheet->showInView(behind));
  keys({"Escape"});
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(recorder->log, (Log{"dismissed -1"}));
}

// Banana, at 2, is the chosen entry. Down skips Cherry to Damson at 4; two more pass Cancel, wrap
// round and skip the Fruit heading to Apple at 1; two Ups go back the same way to 4.
TEST_F(ModalKeysTest, AChoiceListsArrowsStartAtTheChosenEntryAndSkipWhatCannotBeChosen) {
  std::vector<ChoiceList::Entry> entries = {
      {"Fruit", true, false, true},
      {"Apple"},
      {"Banana", true, true},
      {"Cherry", false},
      {"Damson"},
  };
  // Neither an index of the list nor empty, so a handler that was never called cannot pass for an
  // answer.
  std::optional<long> chosen = -99;
  auto list = std::make_shared<ChoiceList>(entries, "Cancel");
  list->setChosenHandler([&](std::optional<long> index) { chosen = index; });
  ASSERT_TRUE(list->showInWindow(*window));
  keys({"Down"});
  EXPECT_EQ(list->keyboardPick(), 4) << "after Banana, past the greyed Cherry";
  keys({"Down", "Down"});
  EXPECT_EQ(list->keyboardPick(), 1) << "past Cancel and round, past the heading";
  keys({"Up", "Up"});
  EXPECT_EQ(list->keyboardPick(), 4);
  keys({"Return"});
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(chosen, std::optional<long>(4));

  // The second showing starts with 4 still in chosen, so the empty value below can come only from
  // a new call of the handler.
  ASSERT_TRUE(list->showInWindow(*window));
  keys({"Down", "Escape"});
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(chosen, std::nullopt);
  EXPECT_EQ(behind->keys, 0);
}

// "Ada" loses its selected A and becomes "da", the typed a makes "ada", and after End the space
// and the L key add " l", in lower case as no shift is held. Down then leaves the editing and
// moves to the buttons.
TEST_F(ModalKeysTest, APromptsFieldEditsWithTheKeysAndReturnTakesOk) {
  auto prompt =
      std::make_shared<AlertView>("Name?", "", recorder, "Cancel", std::vector<std::string>{"OK"});
  // The style comes before the field is asked for, as the next line uses the field without a
  // check.
  prompt->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  prompt->textFieldAtIndex(0)->setText("Ada");
  ASSERT_TRUE(prompt->showInWindow(*window));
  keys({"Home", "shift+Right", "BackSpace", "a", "End", "space", "L", "Down", "Return"});
  EXPECT_EQ(prompt->textFieldAtIndex(0)->text(), "ada l");
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(recorder->log, (Log{"clicked 0", "dismissed 0"}))
      << "Down picked the first button (Cancel), and Return chose it";
  EXPECT_EQ(behind->keys, 0);
  EXPECT_EQ(behind->typed, "");
}

}  // namespace
}  // namespace ui
