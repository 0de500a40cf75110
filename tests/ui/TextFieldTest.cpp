/*
 * Drives a text field through a headless host and compares what its delegate and the keyboard
 * report with the expected order. The fixture hands the delegate and the keyboard recorder the
 * same log, so one comparison proves how their calls interleave, and tests clear it between
 * phases. Time is virtual: the keyboard's Did reports come once a test advances the clock, or as
 * soon as the keyboard is sent the other way. The remaining tests check rectangles, drawn pixels
 * and which of two nested scroll views takes the wheel.
 */
#include "ui/TextField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "support/VirtualTimeTest.h"
#include "ui/HeadlessHost.h"
#include "ui/Keyboard.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

// Records every delegate call; each question answers as configured.
class RecordingDelegate : public TextFieldDelegate {
 public:
  explicit RecordingDelegate(Log* log) : log_(log) {}
  // The question is logged before it is answered, so a refused request still leaves its line in
  // the log.
  bool textFieldShouldBeginEditing(TextField&) override {
    log_->push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(TextField&) override { log_->push_back("didBegin"); }
  bool textFieldShouldEndEditing(TextField&) override {
    log_->push_back("shouldEnd");
    return allowEnd;
  }
  void textFieldDidEndEditing(TextField&) override { log_->push_back("didEnd"); }
  // The range counts bytes, not characters: deleting the "é" of "hé" is logged as "1,2 ''", and an
  // insertion has length 0.
  bool textFieldShouldChangeCharacters(TextField&, ByteRange range,
                                       const std::string& text) override {
    log_->push_back("shouldChange " + std::to_string(range.location) + "," +
                    std::to_string(range.length) + " '" + text + "'");
    return allowChange;
  }
  bool textFieldShouldClear(TextField&) override {
    log_->push_back("shouldClear");
    return allowClear;
  }
  bool textFieldShouldReturn(TextField& field) override {
    log_->push_back("shouldReturn");
    if (resignOnReturn) field.resignFirstResponder();
    return true;
  }
  // Everything is allowed by default; a test switches off a single answer to see the field refuse
  // that step.
  bool allowBegin = true, allowEnd = true, allowChange = true, allowClear = true;
  bool resignOnReturn = false;

 private:
  // Borrowed, not owned: the log must outlive the delegate.
  Log* log_;
};

// The layout of the query field: the text at a fixed place, the clear button moved up and left.
class FixedRectField : public TextField {
 public:
  using TextField::TextField;
  // The same rectangle whatever the bounds. It ends at y 85, well below a 45-point field, which
  // lets the drawing test tell centring in the field from centring in this rectangle.
  Rect textRectForBounds(const Rect&) const override { return Rect(8, 10, 200, 75); }
  Rect placeholderRectForBounds(const Rect& b) const override { return textRectForBounds(b); }
  Rect editingRectForBounds(const Rect& b) const override { return textRectForBounds(b); }
  // Shifts the base result instead of fixing a place, so the button still follows the right edge
  // when the bounds change.
  Rect clearButtonRectForBounds(const Rect& b) const override {
    return TextField::clearButtonRectForBounds(b).offsetBy(-8, -2);
  }
};

// Writes the four keyboard notifications into the shared log as they are posted, noting whether
// the watched field had focus at that moment, and keeps their user info for checks on frames and
// timing.
class KeyboardRecorder {
 public:
  KeyboardRecorder(Log* log, std::shared_ptr<TextField> watched) : log_(log) {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {Keyboard::kWillShowNotification, Keyboard::kDidShowNotification,
                             Keyboard::kWillHideNotification, Keyboard::kDidHideNotification}) {
      // The callback holds a raw pointer to this recorder, so the recorder must stay at one
      // address and unregister before it dies. It also holds a shared pointer to the field, which
      // stays alive as long as the callback does.
      tokens_.push_back(center.addObserver(
          name, nullptr, [this, name, watched](const platform::Notification& note) {
            // The prefix is 11 characters and "Notification" is 12, so a 31-character name leaves
            // 31 - 11 - 12 = 8, "WillShow". A name shorter than these two together would make the
            // unsigned subtraction wrap.
            std::string n(name);
            // "ZubKeyboardWillShowNotification" -> "WillShow"
            n = n.substr(11, n.size() - 11 - 12);
            log_->push_back("keyboard " + n + (watched->isFirstResponder() ? " (focused)" : ""));
            infos.push_back(note.userInfo);
          }));
    }
  }
  // Without this the notification centre, which outlives a test, would call back into a destroyed
  // recorder.
  ~KeyboardRecorder() {
    for (auto t : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
  }
  // In the order posted, one entry per notification: a full show and hide gives WillShow, DidShow,
  // WillHide, DidHide.
  std::vector<platform::UserInfo> infos;

 private:
  Log* log_;
  std::vector<platform::ObserverToken> tokens_;
};

struct TextFieldFixture : testsupport::VirtualTimeTest {
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  Log log;
  // Declared after the log it points to, so the fixture lets go of it before the log is destroyed.
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(&log);
  std::shared_ptr<FixedRectField> field = std::make_shared<FixedRectField>(Rect(80, 300, 236, 45));
  std::unique_ptr<KeyboardRecorder> keyboard;

  void SetUp() override {
    testsupport::VirtualTimeTest::SetUp();
    window->keyboard().setDrawn(true);  // the keyboard of a machine without a physical one
    field->setDelegate(delegate);
    field->setClearButtonMode(TextFieldViewMode::Always);
    window->addSubview(field);
    // Created last, so nothing done while setting up can reach the log through it.
    keyboard = std::make_unique<KeyboardRecorder>(&log, field);
  }
  void TearDown() override {
    // Unregisters before the base teardown, so a keyboard notification posted there would find no
    // recorder.
    keyboard.reset();
    testsupport::VirtualTimeTest::TearDown();
  }
  Point inField(double x, double y) { return field->convertPointToWindow({x, y}); }
  // Asks the field's own override for the rectangle, so the tap lands on the shifted button: its
  // centre (206.5, 20.5) in the field is (286.5, 320.5) in the window.
  Point clearButton() {
    Rect c = field->clearButtonRectForBounds(field->bounds());
    return inField(c.midX(), c.midY());
  }
};

TEST_F(TextFieldFixture, EditingSessionCallsDelegateAndKeyboardInOrder) {
  host.tap(inField(20, 20));
  EXPECT_EQ(log, (Log{"shouldBegin", "didBegin", "keyboard WillShow (focused)"}));
  EXPECT_TRUE(field->isEditing());
  EXPECT_TRUE(window->keyboard().isVisible());
  // Lets the keyboard finish arriving; clearing the log afterwards drops the DidShow line, so the
  // next comparison starts at the typing.
  host.advance(Keyboard::kAnimationDuration);
  log.clear();

  host.type("hé");
  host.pressBackspace();  // one character, two bytes
  // Clearing goes through its own question and logs no shouldChange. It empties the remaining "h",
  // which is why "x" then goes in at 0.
  host.tap(clearButton());
  host.type("x");
  host.pressReturn();
  EXPECT_EQ(field->text(), "x");
  EXPECT_EQ(log, (Log{"shouldChange 0,0 'hé'", "shouldChange 1,2 ''", "shouldClear",
                      "shouldChange 0,0 'x'", "shouldReturn"}));
  EXPECT_TRUE(field->isEditing()) << "return alone does not end editing";
  log.clear();

  EXPECT_TRUE(field->resignFirstResponder());
  // The will-hide report comes while the field still has focus, so observers that act only for
  // the focused field see it.
  EXPECT_EQ(log, (Log{"shouldEnd", "keyboard WillHide (focused)", "didEnd"}));
  EXPECT_FALSE(field->isEditing());
  host.advance(Keyboard::kAnimationDuration);
  EXPECT_EQ(log.back(), "keyboard DidHide");
  EXPECT_FALSE(window->keyboard().isVisible());
}

TEST_F(TextFieldFixture, KeyboardReportsCarryFramesDurationAndCurve) {
  field->becomeFirstResponder();
  host.advance(1);
  field->resignFirstResponder();
  host.advance(1);
  ASSERT_EQ(keyboard->infos.size(), 4u);
  // The keyboard is 216 points high at the bottom of a 568-point window: its top is at 352 when
  // shown and at 568, just below the edge, when hidden.
  Rect shown(0, 568 - 216, 320, 216), hidden(0, 568, 320, 216);
  const Rect ends[] = {shown, shown, hidden, hidden};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Keyboard::endFrame(keyboard->infos[i]), ends[i]);
    // A Did report repeats the frames of its Will report, so the first two entries start hidden
    // and the last two start shown.
    EXPECT_EQ(Keyboard::beginFrame(keyboard->infos[i]), i < 2 ? hidden : shown);
    EXPECT_EQ(Keyboard::animationDuration(keyboard->infos[i]), Keyboard::kAnimationDuration);
    EXPECT_EQ(Keyboard::animationCurve(keyboard->infos[i]),
              static_cast<int>(AnimationCurve::EaseInOut));
  }
  EXPECT_EQ(Keyboard::endFrame(platform::UserInfo{}), std::nullopt);
  platform::UserInfo bad;
  // One element that is not a number makes the whole frame unreadable; no partly filled rectangle
  // comes back.
  bad.set(Keyboard::kFrameEndUserInfoKey, nlohmann::json::array({1, "x", 3, 4}));
  EXPECT_EQ(Keyboard::endFrame(bad), std::nullopt);
}

TEST_F(TextFieldFixture, KeyboardMovedAgainBeforeItArrivedStillPairsItsReports) {
  field->becomeFirstResponder();
  // No time passes between these three calls. Each reversal first reports the unfinished move as
  // done, so observers never see two Will reports in a row. The DidHide line says "(focused)"
  // because the field has focus again by the time it is flushed out.
  field->resignFirstResponder();
  field->becomeFirstResponder();
  host.advance(1);
  Log keyboardOnly;
  for (auto& line : log) {
    if (line.rfind("keyboard", 0) == 0) keyboardOnly.push_back(line);
  }
  EXPECT_EQ(keyboardOnly, (Log{"keyboard WillShow (focused)", "keyboard DidShow (focused)",
                               "keyboard WillHide (focused)", "keyboard DidHide (focused)",
                               "keyboard WillShow (focused)", "keyboard DidShow (focused)"}));
}

TEST_F(TextFieldFixture, RefusalsLeaveTheFieldAsItWas) {
  // Not allowed to begin: no focus, no keyboard, no did-begin.
  delegate->allowBegin = false;
  host.tap(inField(20, 20));
  EXPECT_EQ(log, (Log{"shouldBegin"}));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(window->keyboard().isVisible());
  delegate->allowBegin = true;

  field->becomeFirstResponder();
  host.advance(Keyboard::kAnimationDuration);
  // Text set in code while changes are still allowed; the refusals below must leave exactly this.
  field->setText("keep");
  delegate->allowChange = false;
  host.type("more");
  host.pressBackspace();
  EXPECT_EQ(field->text(), "keep");
  delegate->allowClear = false;
  host.tap(clearButton());
  EXPECT_EQ(field->text(), "keep");

  // Not allowed to end: focus and keyboard stay.
  delegate->allowEnd = false;
  log.clear();
  EXPECT_FALSE(field->resignFirstResponder());
  EXPECT_EQ(log, (Log{"shouldEnd"}));
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(window->keyboard().isVisible());

  // Leaving the window ends editing all the same.
  log.clear();
  // The delegate still answers no here. It is asked, but a field that has left its window cannot
  // keep the focus, so the answer is overridden.
  field->removeFromSuperview();
  EXPECT_EQ(log, (Log{"shouldEnd", "keyboard WillHide (focused)", "didEnd"}));
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_FALSE(window->keyboard().isVisible());
}

TEST_F(TextFieldFixture, FocusMovingBetweenFieldsKeepsTheKeyboardUp) {
  Log otherLog;
  auto otherDelegate = std::make_shared<RecordingDelegate>(&otherLog);
  auto other = std::make_shared<TextField>(Rect(0, 100, 320, 40));
  other->setDelegate(otherDelegate);
  window->addSubview(other);
  field->becomeFirstResponder();
  host.advance(1);
  log.clear();
  // The new field is asked first, then the old one; the old one ends before the new one begins.
  ASSERT_TRUE(other->becomeFirstResponder());
  // Keyboard reports would land in this log too, so their absence proves that the keyboard was
  // neither hidden nor shown again.
  EXPECT_EQ(log, (Log{"shouldEnd", "didEnd"}));
  EXPECT_EQ(otherLog, (Log{"shouldBegin", "didBegin"}));
  EXPECT_TRUE(window->keyboard().isVisible());

  // A refusal by the old field keeps its focus.
  otherDelegate->allowEnd = false;
  // The field itself may begin, but the focus moves only if the current holder agrees to end.
  EXPECT_FALSE(field->becomeFirstResponder());
  EXPECT_TRUE(other->isFirstResponder());
}

TEST_F(TextFieldFixture, ReturnEndsEditingOnlyWhenTheFieldIsToldSo) {
  int exits = 0;
  field->addTarget([&](Control&, const Event*) { ++exits; }, ControlEventEditingDidEndOnExit);
  field->becomeFirstResponder();
  // The line break acts as Return: "a" goes in, the exit action runs once and the field resigns,
  // so "b" finds nobody editing.
  host.type("a\nb");
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(field->isEditing()) << "an exit action makes the field resign";
  EXPECT_EQ(field->text(), "a") << "text after the return is dropped once editing ended";
}

TEST_F(TextFieldFixture, RectanglesGoThroughTheOverridableOperations) {
  struct Case {
    Rect bounds;
    Rect text;
    Rect clear;
  };
  // The base button's left edge is 31 points from the right: 236 - 31 = 205 and 100 - 31 = 69. The
  // override moves it by -8, -2, so (205, 13) becomes (197, 11) and (69, 1) becomes (61, -1).
  const Case cases[] = {
      {Rect(0, 0, 236, 45), Rect(8, 10, 200, 75), Rect(197, 11, 19, 19)},
      {Rect(0, 0, 100, 20), Rect(8, 10, 200, 75), Rect(61, -1, 19, 19)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(field->textRectForBounds(c.bounds), c.text);
    EXPECT_EQ(field->placeholderRectForBounds(c.bounds), c.text);
    EXPECT_EQ(field->editingRectForBounds(c.bounds), c.text);
    EXPECT_EQ(field->clearButtonRectForBounds(c.bounds), c.clear);
  }
  // The base field leaves room for the clear button only while it shows.
  TextField plain(Rect(0, 0, 236, 45));
  plain.setClearButtonMode(TextFieldViewMode::Always);
  EXPECT_EQ(plain.textRectForBounds(plain.bounds()), Rect(0, 0, 236, 45)) << "empty: no button";
  plain.setText("x");
  EXPECT_EQ(plain.clearButtonRectForBounds(plain.bounds()), Rect(205, 13, 19, 19));
  // The text width stops at the button's left edge, 205, instead of running the full 236.
  EXPECT_EQ(plain.textRectForBounds(plain.bounds()), Rect(0, 0, 205, 45));
}

TEST_F(TextFieldFixture, ClearButtonTappedOutsideEditingBeginsEditingFirst) {
  field->setText("old question");
  host.tap(clearButton());
  // The setText call above leaves no shouldChange line: the delegate is asked about the user's
  // edits, not about text set in code.
  EXPECT_EQ(log, (Log{"shouldBegin", "didBegin", "keyboard WillShow (focused)", "shouldClear"}));
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(field->isEditing());
}

TEST_F(TextFieldFixture, DrawsPlaceholderTextAndBackground) {
  window->setBackgroundColor(Color::white());
  field->setPlaceholder("Ask");
  field->setFont(Font::systemFont(15));
  field->setPlaceholderColor(Color::rgba(1, 0, 0));
  field->setTextColor(Color::rgba(0, 0, 1));
  // Takes a new snapshot at each call, so changes made in between are seen. The picture has 2
  // pixels a point: (10, 28) in the field is (90, 328) in the window and pixel (180, 656).
  auto pixel = [&](double x, double y) {
    Point p = inField(x, y);
    return window->snapshot()->pixelAt(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2));
  };
  // One 15-point line (18 high) centred in the 45-point field, although the text rectangle
  // reaches below it: the line from y 14 to 32, not low in the field; the fixed measurer draws a
  // box per character from 4.5 below the line's top, 10.5 high (y 18.5 to 29).
  EXPECT_EQ(pixel(10, 28), 0xFFFF0000u);
  // Both 20 and 28 lie inside the character box, while 32 and 5 fall outside the line and show the
  // window's white.
  EXPECT_EQ(pixel(10, 20), 0xFFFF0000u);
  EXPECT_EQ(pixel(10, 32), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(10, 5), 0xFFFFFFFFu);
  field->setText("Why");
  EXPECT_EQ(pixel(10, 28), 0xFF0000FFu);
}

TEST(WindowWheelTest, WheelScrollsTheInnermostScrollViewThatCanMove) {
  auto window = std::make_shared<Window>();
  auto outer = std::make_shared<ScrollView>(Rect(0, 0, 320, 568));
  outer->setContentSize({320, 2000});
  auto inner = std::make_shared<ScrollView>(Rect(0, 100, 320, 200));
  inner->setContentSize({320, 300});
  outer->addSubview(inner);
  window->addSubview(outer);
  HeadlessHost host(window);
  // runScript returns a value when a line fails, so an empty result means the script ran. The
  // point (50, 150) lies in both views, as the inner one covers y 100 to 300.
  ASSERT_FALSE(host.runScript("scroll 50 150 0 60\n").has_value());
  EXPECT_EQ(inner->contentOffset(), (Point{0, 60}));
  EXPECT_EQ(outer->contentOffset(), (Point{0, 0}));
  EXPECT_TRUE(host.runScript("scroll 50 150\n").has_value()) << "needs four numbers";
  // The inner view is at its end: the outer one takes the rest.
  EXPECT_TRUE(window->scrollWheel({50, 150}, 0, 60));
  EXPECT_EQ(inner->contentOffset(), (Point{0, 100}));
  EXPECT_TRUE(window->scrollWheel({50, 150}, 0, 60));
  EXPECT_EQ(outer->contentOffset(), (Point{0, 60}));
  // Outside every scroll view nothing moves.
  auto plain = std::make_shared<Window>();
  EXPECT_FALSE(plain->scrollWheel({10, 10}, 0, 40));
}

}  // namespace
}  // namespace ui
