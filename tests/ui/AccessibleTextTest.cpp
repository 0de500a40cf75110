// A text field as a screen reader reads it: what each edit changed (only that, at the caret), the
// caret and the selection after each key, and the characters, words and lines at an offset.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/VirtualTimeTest.h"
#include "ui/AccessibleTextChange.h"
#include "ui/AccessibleTextSegments.h"
#include "ui/AccessibleTree.h"
#include "ui/HeadlessHost.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

TEST(AccessibleTextChangeTest, AnEditIsWhatItRemovedAndWhatItPutInItsPlace) {
  struct Case {
    const char* before;
    const char* after;
    int caretAfter;
    int offset;
    const char* deleted;
    const char* inserted;
  };
  const Case cases[] = {
      {"", "a", 1, 0, "", "a"},
      {"abc", "abcd", 4, 3, "", "d"},
      {"abcdef", "abdef", 2, 2, "c", ""},
      {"abcdef", "abcXdef", 4, 3, "", "X"},
      {"abcdef", "", 0, 0, "abcdef", ""},
      {"abc", "aXc", 2, 1, "b", "X"},
      // Equal neighbours: the caret says which one changed.
      {"aa", "a", 0, 0, "a", ""},      // Backspace after the first "a"
      {"aa", "a", 1, 1, "a", ""},      // Backspace at the end
      {"a", "aa", 1, 0, "", "a"},      // typed before the "a"
      {"a", "aa", 2, 1, "", "a"},      // typed after it
      {"abab", "ab", 0, 0, "ab", ""},  // a word deleted at the start
      {"abab", "ab", 2, 2, "ab", ""},  // and at the end
      {"one two", "one  two", 4, 3, "", " "},
      // Without a caret the first difference counts.
      {"aa", "a", -1, 1, "a", ""},
      {"Thinking", "Looking it up", -1, 0, "Thinking", "Looking it up"},
      // Characters of several bytes count as one.
      {"h\xc3\xa9llo", "hllo", 1, 1, "\xc3\xa9", ""},
      {"ab\xf0\x9f\x98\x80", "ab", 2, 2, "\xf0\x9f\x98\x80", ""},
      {"same", "same", 4, 4, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    const AccessibleTextChange change =
        AccessibleTextChange::between(c.before, c.after, c.caretAfter);
    EXPECT_EQ(change.offset, c.offset);
    EXPECT_EQ(change.deleted, c.deleted);
    EXPECT_EQ(change.inserted, c.inserted);
  }
}

TEST(AccessibleTextSegmentsTest, CharactersWordsAndLinesAtBeforeAndAfterAnOffset) {
  using S = AccessibleTextSegments;
  enum Where { At, Before, After };
  struct Case {
    const char* text;
    int offset;
    unsigned boundary;
    Where where;
    int start;
    int end;
  };
  const Case cases[] = {
      {"abcdef", 0, S::Character, At, 0, 1},
      {"abcdef", 5, S::Character, At, 5, 6},
      {"abcdef", 6, S::Character, At, 6, 6},  // at the end: nothing
      {"abcdef", 3, S::Character, Before, 2, 3},
      {"abcdef", 0, S::Character, Before, 0, 0},
      {"abcdef", 5, S::Character, After, 6, 6},
      {"h\xc3\xa9llo", 1, S::Character, At, 1, 2},
      // Words run from a start to the next start (with the spaces after them)...
      {"hello big world", 0, S::WordStart, At, 0, 6},
      {"hello big world", 5, S::WordStart, At, 0, 6},
      {"hello big world", 6, S::WordStart, At, 6, 10},
      {"hello big world", 15, S::WordStart, At, 10, 15},  // the end: the last word
      {"hello big world", 7, S::WordStart, Before, 0, 6},
      {"hello big world", 7, S::WordStart, After, 10, 15},
      {"hello big world", 12, S::WordStart, After, 15, 15},
      {"  hi", 0, S::WordStart, At, 0, 2},
      {"one, two", 3, S::WordStart, At, 0, 5},
      // ... or from an end to the next end (with the spaces before them).
      {"hello big world", 2, S::WordEnd, At, 0, 5},
      {"hello big world", 5, S::WordEnd, At, 5, 9},
      {"hello big world", 12, S::WordEnd, At, 9, 15},
      {"hello big world", 7, S::WordEnd, Before, 0, 5},
      // One line: the whole text, whatever the offset.
      {"hello big world", 7, S::LineStart, At, 0, 15},
      {"hello big world", 15, S::LineEnd, At, 0, 15},
      {"hello big world", 7, S::LineStart, Before, 0, 0},
      {"hello big world", 7, S::LineStart, After, 15, 15},
      {"", 0, S::WordStart, At, 0, 0},
      {"", 0, S::Character, At, 0, 0},
      // Offsets outside the text are taken as its nearest end.
      {"abc", -4, S::Character, At, 0, 1},
      {"abc", 99, S::Character, At, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.offset) + " boundary " +
                 std::to_string(c.boundary) + " where " + std::to_string(c.where));
    const S::Range range = c.where == At       ? S::at(c.text, c.offset, c.boundary)
                           : c.where == Before ? S::before(c.text, c.offset, c.boundary)
                                               : S::after(c.text, c.offset, c.boundary);
    EXPECT_EQ(range, S::Range(c.start, c.end));
  }
}

// Writes each change the tree finds in the field as a screen reader would hear it.
struct TextEvents : AccessibleTree::Listener {
  std::vector<std::string> heard;
  void textChanged(const AccessibleTree::Node& node, const std::string& before) override {
    const AccessibleTextChange change =
        AccessibleTextChange::between(before, node.text, node.caret);
    if (!change.deleted.empty()) {
      heard.push_back("delete " + std::to_string(change.offset) + " " + change.deleted);
    }
    if (!change.inserted.empty()) {
      heard.push_back("insert " + std::to_string(change.offset) + " " + change.inserted);
    }
  }
  void caretMoved(const AccessibleTree::Node& node) override {
    heard.push_back("caret " + std::to_string(node.caret));
  }
  void textSelectionChanged(const AccessibleTree::Node& node) override {
    heard.push_back("selection " + std::to_string(node.selectionStart) + "-" +
                    std::to_string(node.selectionEnd));
  }
};

struct AccessibleTextFieldTest : testsupport::VirtualTimeTest {
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect(10, 100, 300, 40));
  AccessibleTree tree{window};

  void SetUp() override {
    VirtualTimeTest::SetUp();
    window->addSubview(field);
  }
  // A chord ("Left", "shift+Right"), or "'TEXT'" typed.
  void step(const std::string& what) {
    if (what.front() == '\'') {
      host.type(what.substr(1, what.size() - 2));
      return;
    }
    auto chord = KeyChord::parse(what);
    ASSERT_TRUE(chord) << what;
    host.pressKey(*chord);
  }
  const AccessibleTree::Node& fieldNode() {
    const AccessibleTree::Node* node = tree.nodeOfView(field.get());
    EXPECT_TRUE(node);
    static const AccessibleTree::Node none;
    return node ? *node : none;
  }
};

TEST_F(AccessibleTextFieldTest, EachKeyTellsJustWhatChangedAndWhereTheCaretWent) {
  struct Case {
    const char* key;
    std::vector<std::string> heard;
    int caret;
    int selectionStart;
    int selectionEnd;
  };
  // Each step starts from the one before, in a field holding "abcdef" with the caret at its end.
  const Case cases[] = {
      {"Left", {"caret 5"}, 5, 5, 5},
      {"Home", {"caret 0"}, 0, 0, 0},
      {"End", {"caret 6"}, 6, 6, 6},
      {"ctrl+Left", {"caret 0"}, 0, 0, 0},
      {"shift+Right", {"caret 1", "selection 0-1"}, 1, 0, 1},
      {"shift+Right", {"caret 2", "selection 0-2"}, 2, 0, 2},
      {"Right", {"selection 2-2"}, 2, 2, 2},
      {"'X'", {"insert 2 X", "caret 3"}, 3, 3, 3},
      {"BackSpace", {"delete 2 X", "caret 2"}, 2, 2, 2},
      {"Delete", {"delete 2 c"}, 2, 2, 2},
      {"shift+End", {"caret 5", "selection 2-5"}, 5, 2, 5},
      {"BackSpace", {"delete 2 def", "selection 2-2", "caret 2"}, 2, 2, 2},
      {"ctrl+a", {"selection 0-2"}, 2, 0, 2},
      {"'z'", {"delete 0 ab", "insert 0 z", "caret 1", "selection 1-1"}, 1, 1, 1},
  };
  ASSERT_TRUE(field->becomeFirstResponder());
  host.type("abcdef");
  tree.update();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    step(c.key);
    TextEvents events;
    tree.update(&events);
    const AccessibleTree::Node& node = fieldNode();
    EXPECT_EQ(node.caret, c.caret);
    EXPECT_EQ(node.selectionStart, c.selectionStart);
    EXPECT_EQ(node.selectionEnd, c.selectionEnd);
    // The caret's move comes after the text's change; the selection's place among them is free.
    std::vector<std::string> heard = events.heard;
    std::vector<std::string> expected = c.heard;
    std::erase_if(heard, [](const std::string& e) { return e.starts_with("selection"); });
    std::erase_if(expected, [](const std::string& e) { return e.starts_with("selection"); });
    EXPECT_EQ(heard, expected);
    const bool selectionHeard = std::any_of(events.heard.begin(), events.heard.end(),
                                            [](auto& e) { return e.starts_with("selection"); });
    const bool selectionExpected = std::any_of(c.heard.begin(), c.heard.end(),
                                               [](auto& e) { return e.starts_with("selection"); });
    EXPECT_EQ(selectionHeard, selectionExpected);
  }
}

TEST_F(AccessibleTextFieldTest, AReaderMovesTheCaretAndSelectsInCharacters) {
  field->setText("h\xc3\xa9llo world");
  tree.update();
  const int id = fieldNode().id;
  struct Case {
    int start, end;
    bool done;
    int caret, selectionStart, selectionEnd;
  };
  const Case cases[] = {
      {2, 2, true, 2, 2, 2},  // the caret after "hé"
      {1, 5, true, 5, 1, 5},  // "éllo" selected
      {0, 0, true, 0, 0, 0},       {11, 11, true, 11, 11, 11},
      {12, 12, false, 11, 11, 11},  // past the end: refused, nothing moves
      {-1, 3, false, 11, 11, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
    EXPECT_EQ(tree.selectText(id, c.start, c.end), c.done);
    tree.update();
    EXPECT_EQ(fieldNode().caret, c.caret);
    EXPECT_EQ(fieldNode().selectionStart, c.selectionStart);
    EXPECT_EQ(fieldNode().selectionEnd, c.selectionEnd);
  }
  // Only a text field has a caret to move.
  EXPECT_FALSE(tree.selectText(tree.rootId(), 0, 0));
}

}  // namespace
}  // namespace ui
