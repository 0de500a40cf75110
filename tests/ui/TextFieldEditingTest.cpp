// The text field edited as desktop fields are: tables of keys and what they leave (text, caret,
// selection), the clipboard and the primary selection through a clipboard held in memory, the
// mouse placing the caret and selecting, and a long text drawn clear of the clear button.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/VirtualTimeTest.h"
#include "ui/HeadlessHost.h"
#include "ui/MemoryClipboard.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

class Refuser : public TextFieldDelegate {
 public:
  bool textFieldShouldChangeCharacters(TextField&, ByteRange, const std::string& text) override {
    changes.push_back(text);
    return allow;
  }
  std::vector<std::string> changes;
  bool allow = true;
};

struct TextFieldEditingTest : testsupport::VirtualTimeTest {
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
  // 10-point text: every character is 5 points wide (FixedTextMeasurer).
  std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect(10, 100, 300, 40));

  void SetUp() override {
    VirtualTimeTest::SetUp();
    window->setClipboard(clipboard);
    field->setFont(Font::systemFont(10));
    window->addSubview(field);
  }

  // Runs steps separated by spaces: a chord ("Left", "ctrl+a"), or "'TEXT'" typed.
  void run(const std::string& steps) {
    std::istringstream in(steps);
    std::string step;
    while (in >> step) {
      if (step.front() == '\'') {
        std::string text = step.substr(1);
        while (text.empty() || text.back() != '\'') {
          std::string more;
          if (!(in >> more)) break;
          text += " " + more;
        }
        text.pop_back();
        host.type(text);
        continue;
      }
      auto chord = KeyChord::parse(step);
      ASSERT_TRUE(chord) << step;
      host.pressKey(*chord);
    }
  }
  Point at(double x) { return field->convertPointToWindow({x, 20}); }
};

TEST_F(TextFieldEditingTest, KeysMoveTheCaretSelectAndDelete) {
  struct Case {
    const char* steps;
    const char* text;
    ByteRange selection;
  };
  const Case cases[] = {
      {"'abcdef' Left Left Left 'X' Home 'H'", "HabcXdef", {1, 0}},
      {"'abcdef' Home Right End Left", "abcdef", {5, 0}},
      {"'hello big world' ctrl+Left", "hello big world", {10, 0}},
      {"'hello big world' ctrl+Left ctrl+Left ctrl+Left ctrl+Left", "hello big world", {0, 0}},
      {"'hello big world' Home ctrl+Right ctrl+Right", "hello big world", {9, 0}},
      {"'hello big world' ctrl+shift+Left", "hello big world", {10, 5}},
      {"'hello big world' shift+Home 'x'", "x", {1, 0}},
      {"'abc' Left shift+Left shift+Left", "abc", {0, 2}},
      {"'abc' Left shift+Left shift+Left Right", "abc", {2, 0}},
      {"'abc' Left shift+Left shift+Left Left", "abc", {0, 0}},
      {"'abc' Home shift+End shift+Left", "abc", {0, 2}},
      {"'abc' ctrl+a", "abc", {0, 3}},
      {"'abc' ctrl+a BackSpace", "", {0, 0}},
      {"'abc' Home Delete", "bc", {0, 0}},
      {"'abc' End Delete", "abc", {3, 0}},
      {"'abc' Home BackSpace", "abc", {0, 0}},
      {"'one two three' ctrl+BackSpace", "one two ", {8, 0}},
      {"'one two three' ctrl+BackSpace ctrl+BackSpace", "one ", {4, 0}},
      {"'one two three' Home ctrl+Delete", " two three", {0, 0}},
      {"'one two' Left Left shift+Left BackSpace", "one wo", {4, 0}},
      // Characters of more than one byte, and of more than one code point, move as one.
      {"'h\xc3\xa9llo' Home Right Right", "h\xc3\xa9llo", {3, 0}},
      {"'e\xcc\x81x' Left Left", "e\xcc\x81x", {0, 0}},
      {"'e\xcc\x81x' Left BackSpace", "x", {0, 0}},
      {"'ab\xf0\x9f\x98\x80' BackSpace", "ab", {2, 0}},
      // Keys the field leaves to others change nothing in it.
      {"'abc' Left alt+Left Up Down PageUp", "abc", {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    field->setText("");
    ASSERT_TRUE(field->becomeFirstResponder());
    run(c.steps);
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(field->selectedRange(), c.selection);
    field->resignFirstResponder();
  }
}

TEST_F(TextFieldEditingTest, CutCopyAndPasteGoThroughTheWindowsClipboard) {
  struct Case {
    const char* steps;
    const char* before;  // on the clipboard
    const char* text;
    const char* after;
  };
  const Case cases[] = {
      {"'abc' shift+Left shift+Left ctrl+c End ctrl+v", "", "abcbc", "bc"},
      {"'abc' ctrl+a ctrl+x", "", "", "abc"},
      {"'abc' Home shift+Right shift+Delete", "", "bc", "a"},
      {"'abc' ctrl+a ctrl+Insert End shift+Insert", "", "abcabc", "abc"},
      {"'ab' Left ctrl+v", "XY", "aXYb", "XY"},
      {"'ab' ctrl+a ctrl+v", "new", "new", "new"},
      {"'ab' ctrl+c", "keep", "ab", "keep"},  // nothing selected: nothing copied
      // One line: line breaks and tabs become single spaces, other controls go, Return is not
      // pressed.
      {"ctrl+v", "line one\r\nline two\tend\x07", "line one line two end", nullptr},
      {"'x' ctrl+v", "\n\n", "x ", nullptr},
      {"'x' ctrl+v", "", "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    clipboard->setText(c.before);
    field->setText("");
    ASSERT_TRUE(field->becomeFirstResponder());
    run(c.steps);
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(clipboard->text(), c.after ? c.after : c.before);
    EXPECT_TRUE(field->isEditing());
    field->resignFirstResponder();
  }
}

TEST_F(TextFieldEditingTest, EditsAreAskedOfTheDelegateAndARefusalChangesNothing) {
  auto delegate = std::make_shared<Refuser>();
  field->setDelegate(delegate);
  field->becomeFirstResponder();
  run("'abc'");
  delegate->allow = false;
  clipboard->setText("pasted");
  run("ctrl+v ctrl+a ctrl+x BackSpace Home Delete");
  EXPECT_EQ(field->text(), "abc");
  EXPECT_EQ(clipboard->text(), "abc") << "the cut copied, the field kept its text";
  EXPECT_EQ(delegate->changes, (std::vector<std::string>{"abc", "pasted", "", "", ""}));
}

// A field with a maximum length takes typed and pasted text up to it, cut between characters,
// and tells its delegate when it cut; text set in code is cut without a word.
TEST_F(TextFieldEditingTest, TypedAndPastedTextIsCutAtTheMaximumLength) {
  struct Listener : TextFieldDelegate {
    void textFieldDidReachMaximumLength(TextField&) override { ++reached; }
    int reached = 0;
  };
  struct Case {
    const char* steps;
    const char* clipboard;
    const char* text;
    bool told;
  };
  const Case cases[] = {
      {"'abcdefg'", "", "abcde", true},
      {"'abc' ctrl+v", "XYZW", "abcXY", true},
      {"'abc' Home ctrl+v", "XYZ", "XYabc", true},
      {"'abcde' ctrl+a ctrl+v", "1234567", "12345", true},
      {"'abcde' BackSpace 'x'", "", "abcdx", false},
      {"'abcde' 'f' BackSpace", "", "abcd", true},
      // Five characters of more than one byte fit; an accent is never parted from its letter.
      {"'abc\xc3\xa9\xc3\xa9'", "", "abc\xc3\xa9\xc3\xa9", false},
      {"'ab' ctrl+v", "e\xcc\x81" "e\xcc\x81" "e\xcc\x81", "abe\xcc\x81", true},
      {"'abcde' ctrl+v", "\xf0\x9f\x98\x80", "abcde", true},
  };
  auto listener = std::make_shared<Listener>();
  field->setDelegate(listener);
  field->setMaximumLength(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    clipboard->setText(c.clipboard);
    field->setText("");
    listener->reached = 0;
    ASSERT_TRUE(field->becomeFirstResponder());
    run(c.steps);
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(listener->reached > 0, c.told);
    field->resignFirstResponder();
  }
  listener->reached = 0;
  field->setText("abcdefgh");
  EXPECT_EQ(field->text(), "abcde");
  EXPECT_EQ(listener->reached, 0);
  field->setMaximumLength(0);
  field->setText("abcdefgh");
  EXPECT_EQ(field->text(), "abcdefgh") << "no limit";
}

// A clipboard held by another program answers later: what is typed after the paste waits for
// it and then takes effect in order, nothing is pasted once the editing has ended, and a
// clipboard that could not be read is said.
TEST_F(TextFieldEditingTest, AClipboardThatAnswersLaterPastesBeforeTheKeysTypedAfterIt) {
  struct LaterClipboard : MemoryClipboard {
    void readText(ReadingHandler done) override { pending.push_back(std::move(done)); }
    std::vector<ReadingHandler> pending;
  };
  struct Listener : TextFieldDelegate {
    void textFieldCouldNotPaste(TextField&, const std::string& problem) override {
      problems.push_back(problem);
    }
    std::vector<std::string> problems;
  };
  auto later = std::make_shared<LaterClipboard>();
  window->setClipboard(later);
  auto listener = std::make_shared<Listener>();
  field->setDelegate(listener);
  ASSERT_TRUE(field->becomeFirstResponder());
  run("'ab' ctrl+v Home 'c'");
  EXPECT_EQ(field->text(), "ab") << "nothing is pasted, nor typed after it, before the text comes";
  ASSERT_EQ(later->pending.size(), 1u);
  later->pending[0](Clipboard::Reading{"XY", std::nullopt});
  EXPECT_EQ(field->text(), "cabXY") << "the paste, then Home and 'c' in the order pressed";

  run("shift+Insert");
  ASSERT_EQ(later->pending.size(), 2u);
  later->pending[1](Clipboard::Reading{"", std::string("Too much text to paste.")});
  EXPECT_EQ(field->text(), "cabXY");
  EXPECT_EQ(listener->problems, std::vector<std::string>{"Too much text to paste."});

  run("ctrl+v");
  ASSERT_EQ(later->pending.size(), 3u);
  field->resignFirstResponder();
  later->pending[2](Clipboard::Reading{"late", std::nullopt});
  EXPECT_EQ(field->text(), "cabXY") << "the editing had ended";
  field.reset();
  later->pending[2](Clipboard::Reading{"later", std::nullopt});  // the field has gone
}

TEST_F(TextFieldEditingTest, SelectedTextIsThePrimarySelectionAndAMiddleClickPastesIt) {
  field->becomeFirstResponder();
  run("'hello world' shift+ctrl+Left");
  EXPECT_EQ(clipboard->primarySelectionText(), "world");
  EXPECT_EQ(clipboard->text(), "") << "selecting copies nothing to the clipboard";

  clipboard->setPrimarySelectionText("big ");
  // Between "hello " and "world": 6 characters of 5 points from the field's left edge.
  host.middleClick(at(30));
  EXPECT_EQ(field->text(), "hello big world");
  EXPECT_EQ(field->selectedRange(), (ByteRange{10, 0}));

  // A middle click on a field not being edited starts editing there.
  field->resignFirstResponder();
  field->setText("ab");
  host.middleClick(at(5));
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(field->text(), "abig b");

  // Without a primary selection on the desktop, a middle click pastes nothing.
  auto none = std::make_shared<MemoryClipboard>(false);
  none->setPrimarySelectionText("lost");
  window->setClipboard(none);
  host.middleClick(at(0));
  EXPECT_EQ(field->text(), "abig b");
}

TEST_F(TextFieldEditingTest, TheMousePlacesTheCaretAndADragOrShiftSelects) {
  field->becomeFirstResponder();
  run("'abcdef'");
  host.tap(at(11));  // nearest caret position: after "ab"
  EXPECT_EQ(field->selectedRange(), (ByteRange{2, 0}));
  host.drag(at(11), at(26));
  EXPECT_EQ(field->selectedRange(), (ByteRange{2, 3}));
  EXPECT_EQ(clipboard->primarySelectionText(), "cde");
  window->setKeyModifiers(KeyModifierShift);
  host.tap(at(1));
  window->setKeyModifiers(KeyModifierNone);
  EXPECT_EQ(field->selectedRange(), (ByteRange{0, 2})) << "shift extends from the anchor";

  // A tap on a field not being edited puts the caret at the tap.
  field->resignFirstResponder();
  field->setText("abcdef");
  host.tap(at(20));
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(field->selectedRange(), (ByteRange{4, 0}));
}

TEST_F(TextFieldEditingTest, ReturnIsTheFieldsOnlyWhenSomebodyListens) {
  field->becomeFirstResponder();
  KeyEvent returnKey = KeyChord{Key::Return}.press();
  EXPECT_FALSE(field->keyDown(returnKey)) << "no delegate, no exit action: left to others";
  int exits = 0;
  field->addTarget([&](Control&, const Event*) { ++exits; }, ControlEventEditingDidEndOnExit);
  EXPECT_TRUE(field->keyDown(returnKey));
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(field->isEditing());
}

// A field laid out as the query field: its text rectangle reaches under the clear button.
class QueryLikeField : public TextField {
 public:
  using TextField::TextField;
  Rect textRectForBounds(const Rect&) const override { return Rect(8, 10, 200, 75); }
  Rect placeholderRectForBounds(const Rect& b) const override { return textRectForBounds(b); }
  Rect editingRectForBounds(const Rect& b) const override { return textRectForBounds(b); }
  Rect clearButtonRectForBounds(const Rect& b) const override {
    return TextField::clearButtonRectForBounds(b).offsetBy(-8, -2);
  }
};

TEST_F(TextFieldEditingTest, ALongTextAndItsCaretStayClearOfTheClearButton) {
  auto query = std::make_shared<QueryLikeField>(Rect(80, 300, 236, 45));
  query->setFont(Font::systemFont(15));
  query->setClearButtonMode(TextFieldViewMode::Always);
  query->setTextColor(Color::rgba(1, 0, 0));
  window->setBackgroundColor(Color::white());
  window->addSubview(query);
  query->becomeFirstResponder();
  host.type("What is the tallest building in the whole wide world today");
  const Rect button = query->clearButtonRectForBounds(query->bounds());
  ASSERT_EQ(button, Rect(197, 11, 19, 19));
  auto picture = window->snapshot();
  // Pixels of the line (y 14 to 32 in the field) at 2 pixels a point.
  auto colourAt = [&](double x, double y) {
    Point p = query->convertPointToWindow({x, y});
    return picture->pixelAt(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2));
  };
  const uint32_t red = 0xFFFF0000u, caret = 0xFF007AFFu;
  int caretColumns = 0;
  for (double x = 150; x < 236; x += 0.5) {
    for (double y = 14; y < 32; y += 0.5) {
      uint32_t pixel = colourAt(x, y);
      if (x >= button.minX()) {
        EXPECT_NE(pixel, red) << "text under the button at " << x << "," << y;
        EXPECT_NE(pixel, caret) << "caret under the button at " << x << "," << y;
      }
      if (pixel == caret && y == 20) ++caretColumns;
    }
  }
  EXPECT_GT(caretColumns, 0) << "the caret shows, at the end of the text, before the button";
  // Home shows the start of the text again.
  host.pressKey(KeyChord{Key::Home});
  picture = window->snapshot();
  EXPECT_EQ(colourAt(8.5, 24), caret) << "the caret at the start";
  EXPECT_EQ(colourAt(12, 24), red) << "the first character right after it";
}

}  // namespace
}  // namespace ui
