// The window's one path for a key: the interceptor first, then the first responder and its
// superviews, key commands (shortcuts before the focused view, other keys after it), the window's
// own keys; releases; text from keys held with Ctrl or Alt; a paste that starts editing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/VirtualTimeTest.h"
#include "ui/Button.h"
#include "ui/HeadlessHost.h"
#include "ui/MemoryClipboard.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

// A focusable view that logs the keys it hears and handles those it is told to.
class KeyLog : public View {
 public:
  KeyLog(const Rect& frame, std::string name, Log* log) : View(frame), name_(name), log_(log) {
    setFocusPolicy(FocusPolicy::Both);
  }
  bool keyDown(const KeyEvent& event) override {
    log_->push_back(name_ + " down " + describe(event));
    return handles(event);
  }
  bool keyUp(const KeyEvent& event) override {
    log_->push_back(name_ + " up " + describe(event));
    return handles(event);
  }
  void insertText(const std::string& text) override { log_->push_back(name_ + " text " + text); }
  std::vector<KeyChord> handled;

 private:
  static std::string describe(const KeyEvent& event) {
    return KeyChord{event.key, event.character, event.chordModifiers()}.name();
  }
  bool handles(const KeyEvent& event) const {
    for (const KeyChord& chord : handled) {
      KeyEvent press = event;
      press.pressed = true;
      if (chord.matches(press)) return true;
    }
    return false;
  }
  std::string name_;
  Log* log_;
};

struct WindowKeyPathTest : testsupport::VirtualTimeTest {
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  Log log;
  std::shared_ptr<KeyLog> parent = std::make_shared<KeyLog>(Rect(0, 0, 320, 300), "parent", &log);
  std::shared_ptr<KeyLog> child = std::make_shared<KeyLog>(Rect(10, 10, 100, 40), "child", &log);

  void SetUp() override {
    VirtualTimeTest::SetUp();
    window->addSubview(parent);
    parent->addSubview(child);
    child->becomeFirstResponder();
  }
  void press(const char* chord) { host.pressKey(*KeyChord::parse(chord)); }
  // A key command on a new view of the window that logs and answers `acts`.
  std::shared_ptr<View> commandView(const char* chord, const std::string& name, bool acts = true) {
    auto view = std::make_shared<View>(Rect(0, 400, 50, 50));
    window->addSubview(view);
    view->addKeyCommand(*KeyChord::parse(chord), [this, name, acts] {
      log.push_back(name);
      return acts;
    });
    return view;
  }
};

TEST_F(WindowKeyPathTest, KeysGoToTheFocusedViewThenUpItsSuperviews) {
  parent->handled = {*KeyChord::parse("x")};
  child->handled = {*KeyChord::parse("ctrl+b")};
  press("ctrl+b");
  press("x");
  EXPECT_EQ(log, (Log{"child down Ctrl+B", "child up Ctrl+B", "child down X", "parent down X",
                      "child text x", "child up X", "parent up X"}));
}

TEST_F(WindowKeyPathTest, TheInterceptorSeesEveryKeyFirstAndMayConsumeIt) {
  Log seen;
  bool consume = true;
  window->setKeyInterceptor([&](const KeyEvent& event) {
    seen.push_back(std::string(event.pressed ? "down " : "up ") +
                   KeyChord{event.key, event.character, event.chordModifiers()}.name());
    return consume;
  });
  press("Tab");
  EXPECT_EQ(seen, (Log{"down Tab", "up Tab"}));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(window->firstResponder(), child) << "a consumed Tab moves no focus";
  consume = false;
  press("Escape");
  EXPECT_EQ(seen.size(), 4u);
  // Nobody used Escape: the window's own key takes the focus away, so its release goes nowhere.
  EXPECT_EQ(log, (Log{"child down Escape", "parent down Escape"}));
  EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(WindowKeyPathTest, ShortcutCommandsComeBeforeTheFocusedViewOtherKeysAfterIt) {
  auto reload = commandView("ctrl+r", "reload");
  auto close = commandView("Escape", "close");
  press("ctrl+r");
  press("Escape");
  EXPECT_EQ(log, (Log{"reload", "child up Ctrl+R", "parent up Ctrl+R", "child down Escape",
                      "parent down Escape", "close", "child up Escape", "parent up Escape"}));
  EXPECT_EQ(window->firstResponder(), child) << "the command took the Escape";

  // A hidden view's commands rest; a command that does not act leaves the key to the rest.
  log.clear();
  reload->setHidden(true);
  commandView("F5", "refuses", false);
  press("ctrl+r");
  press("F5");
  EXPECT_EQ(log,
            (Log{"child down Ctrl+R", "parent down Ctrl+R", "child up Ctrl+R", "parent up Ctrl+R",
                 "refuses", "child down F5", "parent down F5", "child up F5", "parent up F5"}));
}

TEST_F(WindowKeyPathTest, ATopCommandWinsOverOneBelowIt) {
  commandView("alt+Left", "below");
  commandView("alt+Left", "above");
  press("alt+Left");
  EXPECT_EQ(log.front(), "above");
  EXPECT_EQ(std::count(log.begin(), log.end(), "below"), 0);
}

TEST_F(WindowKeyPathTest, AKeyHeldWithCtrlOrAltTypesNothing) {
  // SDL sends the text of Alt+a (and of AltGr's characters) after the key; the key path drops the
  // text of a shortcut while its key is held.
  KeyEvent altA = KeyChord::parse("alt+a")->press();
  window->handleKey(altA);
  window->typeText("a");
  altA.pressed = false;
  window->handleKey(altA);
  KeyEvent altGrQ = KeyChord::parse("q")->press();
  altGrQ.modifiers = KeyModifierAltGraph;
  window->handleKey(altGrQ);
  window->typeText("@");
  altGrQ.pressed = false;
  window->handleKey(altGrQ);
  window->typeText("b");
  Log texts;
  for (const auto& line : log) {
    if (line.find(" text ") != std::string::npos) texts.push_back(line);
  }
  EXPECT_EQ(texts, (Log{"child text @", "child text b"}));
}

TEST_F(WindowKeyPathTest, CtrlOrAltNeverStartsAQuestionInTheDefaultField) {
  auto field = std::make_shared<TextField>(Rect(10, 500, 300, 40));
  window->addSubview(field);
  window->setDefaultTextResponder(field);
  child->resignFirstResponder();
  for (const char* chord : {"ctrl+a", "alt+x", "super+s", "ctrl+shift+Left", "F5", "Return"}) {
    KeyEvent event = KeyChord::parse(chord)->press();
    window->handleKey(event);
    if (event.key == Key::Character)
      window->typeText(std::string(1, static_cast<char>(event.character)));
    event.pressed = false;
    window->handleKey(event);
    EXPECT_FALSE(field->isEditing()) << chord;
  }
  press("h");
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(field->text(), "h");
}

TEST_F(WindowKeyPathTest, APasteWithNothingFocusedStartsEditingInTheDefaultField) {
  auto field = std::make_shared<TextField>(Rect(10, 500, 300, 40));
  window->addSubview(field);
  window->setDefaultTextResponder(field);
  child->resignFirstResponder();
  window->clipboard()->setText("How tall is the Eiffel Tower?");
  press("ctrl+v");
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(field->text(), "How tall is the Eiffel Tower?");
  field->resignFirstResponder();
  field->setText("");
  window->clipboard()->setText("again");
  press("shift+Insert");
  EXPECT_EQ(field->text(), "again");
}

TEST_F(WindowKeyPathTest, AModalViewHoldsEveryKeyAndTheTextTypedUnderIt) {
  // An overlay that is modal: the key path gives it every key while it shows.
  class Modal : public View {
   public:
    using View::View;
    bool isModal() const override { return true; }
    bool keyDown(const KeyEvent& event) override {
      heard.push_back(KeyChord{event.key, event.character, event.chordModifiers()}.name());
      return true;
    }
    Log heard;
  };
  commandView("ctrl+r", "reload");
  auto modal = std::make_shared<Modal>(window->bounds());
  window->addSubview(modal);
  press("ctrl+r");
  press("Return");
  press("a");
  EXPECT_EQ(modal->heard, (Log{"Ctrl+R", "Return", "A"}));
  Log downs;
  for (const auto& line : log) {
    if (line.find("down") != std::string::npos || line.find("text") != std::string::npos ||
        line == "reload") {
      downs.push_back(line);
    }
  }
  EXPECT_TRUE(downs.empty()) << testing::PrintToString(downs);
  modal->removeFromSuperview();
  press("a");
  EXPECT_NE(std::find(log.begin(), log.end(), "child text a"), log.end());
}

}  // namespace
}  // namespace ui
