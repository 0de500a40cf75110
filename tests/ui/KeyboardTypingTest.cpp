// Typing on a desktop: a physical keyboard is reported 0 high and nothing is drawn for it;
// printable keys start editing the window's default text responder, an input method's text
// arrives whole, Escape and a touch outside end editing; where the drawn keyboard is asked for,
// its keys type.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "support/VirtualTimeTest.h"
#include "ui/HeadlessHost.h"
#include "ui/Keyboard.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

// Counts the field's editing sessions and what it was asked to return.
class CountingDelegate : public TextFieldDelegate {
 public:
  void textFieldDidBeginEditing(TextField&) override { ++began; }
  void textFieldDidEndEditing(TextField&) override { ++ended; }
  bool textFieldShouldReturn(TextField& field) override {
    returned.push_back(field.text());
    return true;
  }
  int began = 0, ended = 0;
  std::vector<std::string> returned;
};

struct KeyboardTypingTest : testsupport::VirtualTimeTest {
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
  std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect(80, 520, 236, 45));
  std::shared_ptr<View> elsewhere = std::make_shared<View>(Rect(0, 100, 320, 200));
  std::vector<std::pair<std::string, Rect>> reports;
  std::vector<platform::ObserverToken> tokens;

  void SetUp() override {
    testsupport::VirtualTimeTest::SetUp();
    field->setDelegate(delegate);
    window->addSubview(elsewhere);
    window->addSubview(field);
    window->setDefaultTextResponder(field);
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {Keyboard::kWillShowNotification, Keyboard::kDidShowNotification,
                             Keyboard::kWillHideNotification, Keyboard::kDidHideNotification}) {
      tokens.push_back(center.addObserver(name, nullptr, [this, name](const auto& note) {
        reports.emplace_back(name, Keyboard::endFrame(note.userInfo).value_or(Rect()));
      }));
    }
  }
  void TearDown() override {
    for (auto token : tokens) platform::NotificationCenter::defaultCenter().removeObserver(token);
    testsupport::VirtualTimeTest::TearDown();
  }
  Point center(const View& view) {
    Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.midX(), r.midY()};
  }
};

TEST_F(KeyboardTypingTest, APhysicalKeyboardIsReportedZeroHighAndNothingIsDrawn) {
  ASSERT_FALSE(window->keyboard().isDrawn()) << "typing on a physical keyboard is the default";
  host.tap(center(*field));
  host.advance(1);
  EXPECT_EQ(window->keyboard().drawnView(), nullptr);
  EXPECT_EQ(window->subviews().size(), 2u) << "no keyboard view joined the window";
  field->resignFirstResponder();
  host.advance(1);
  const Rect bottom(0, 568, 320, 0);
  EXPECT_EQ(reports,
            (std::vector<std::pair<std::string, Rect>>{{Keyboard::kWillShowNotification, bottom},
                                                       {Keyboard::kDidShowNotification, bottom},
                                                       {Keyboard::kWillHideNotification, bottom},
                                                       {Keyboard::kDidHideNotification, bottom}}));
}

TEST_F(KeyboardTypingTest, PrintableKeysStartEditingAndEscapeOrATouchOutsideEndIt) {
  struct Case {
    const char* name;
    std::function<void(KeyboardTypingTest&)> end;  // ends the editing session, or not
    bool ends;
  };
  const Case cases[] = {
      {"Escape", [](KeyboardTypingTest& t) { t.window->pressEscape(); }, true},
      {"a touch outside", [](KeyboardTypingTest& t) { t.host.tap(t.center(*t.elsewhere)); }, true},
      {"a touch outside every view",
       [](KeyboardTypingTest& t) {
         t.host.tap({5, 5});
       },
       true},
      {"a touch in the field", [](KeyboardTypingTest& t) { t.host.tap(t.center(*t.field)); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    field->setText("");
    delegate->began = delegate->ended = 0;
    // Keys that show nothing do not start editing.
    host.pressReturn();
    host.pressBackspace();
    window->typeText("\t");
    EXPECT_FALSE(field->isEditing());
    host.type("H");
    EXPECT_TRUE(field->isEditing());
    host.type("i");
    EXPECT_EQ(field->text(), "Hi");
    EXPECT_EQ(delegate->began, 1);
    c.end(*this);
    EXPECT_EQ(field->isEditing(), !c.ends);
    EXPECT_EQ(delegate->ended, c.ends ? 1 : 0);
    field->resignFirstResponder();
  }
}

TEST_F(KeyboardTypingTest, TypingStartsNothingInAFieldThatCannotBeReached) {
  // Covered by another view (a page over the screen), hidden, or refusing to begin: the key is
  // dropped.
  auto cover = std::make_shared<View>(window->bounds());
  window->addSubview(cover);
  host.type("x");
  EXPECT_FALSE(field->isEditing());
  cover->removeFromSuperview();
  field->setHidden(true);
  host.type("x");
  EXPECT_FALSE(field->isEditing());
  field->setHidden(false);
  field->setEnabled(false);
  host.type("x");
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(field->text(), "");
}

TEST_F(KeyboardTypingTest, AnInputMethodsTextShowsWhileComposedAndArrivesWhole) {
  // Composing starts editing; the composition is shown, not typed.
  window->setMarkedText("にほんご");
  ASSERT_TRUE(field->isEditing());
  EXPECT_EQ(field->markedText(), "にほんご");
  EXPECT_EQ(field->text(), "");
  window->typeText("日本語");
  EXPECT_EQ(field->text(), "日本語");
  EXPECT_EQ(field->markedText(), "");
  // A dead key's accent, then the composed letter.
  window->setMarkedText("´");
  window->typeText("é");
  window->setMarkedText("~");
  window->setMarkedText("");
  window->typeText("ñ");
  EXPECT_EQ(field->text(), "日本語éñ");
  EXPECT_EQ(field->markedText(), "");
  // Ending editing drops a composition under way.
  window->setMarkedText("x");
  window->pressEscape();
  EXPECT_EQ(field->markedText(), "");
}

TEST_F(KeyboardTypingTest, TheDrawnKeyboardsKeysType) {
  window->keyboard().setDrawn(true);
  host.tap(center(*field));
  host.advance(1);
  auto keys = window->keyboard().drawnView();
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->frame(), Rect(0, 568 - Keyboard::kHeight, 320, Keyboard::kHeight));
  // Key centres in the panel: rows 42 high from y 10, 62, 114 and 166; keys 31.4 wide, the top
  // row from x 3; shift and delete 40.8 wide beside the third row.
  const double w = 31.4;
  auto key = [&](double x, double y) { host.tap(keys->convertPointToWindow({x, y})); };
  key(23.4, 135);        // shift
  key(3 + 4.5 * w, 31);  // "t", shifted
  key(3 + 5.5 * w, 31);  // "y": shift lasts one key
  key(160, 187);         // space
  key(38, 187);          // to the digits
  key(3 + 0.5 * w, 31);  // "1"
  EXPECT_EQ(field->text(), "Ty 1");
  key(296.6, 135);  // delete
  EXPECT_EQ(field->text(), "Ty ");
  key(281.7, 187);  // return
  EXPECT_EQ(delegate->returned, std::vector<std::string>{"Ty "});
  // A tap on the keys keeps editing; one beside them ends it.
  EXPECT_TRUE(field->isEditing());
  host.tap(center(*elsewhere));
  EXPECT_FALSE(field->isEditing());
}

// After the drawn keyboard has gone, what a host draws onto its kept frame (only the dirty part)
// is the whole window as it now is: nothing of the keyboard or of the views that moved with it
// stays behind.
TEST_F(KeyboardTypingTest, TheWindowIsDrawnWholeOnceTheKeyboardHasGone) {
  window->keyboard().setDrawn(true);
  window->setBackgroundColor(Color::white());
  elsewhere->setBackgroundColor(Color::rgba(0.2, 0.5, 0.9));
  field->setBackgroundColor(Color::rgba(0.9, 0.9, 0.2));
  // A view that rides on the keyboard, as the main screen's toolbar does.
  auto rider = std::make_shared<View>(Rect(0, 300, 320, 50));
  rider->setBackgroundColor(Color::rgba(0.1, 0.7, 0.2));
  window->addSubview(rider);
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      Keyboard::kWillShowNotification, nullptr, [&](const auto& note) {
        Rect end = Keyboard::endFrame(note.userInfo).value_or(Rect());
        rider->setFrame(Rect(0, end.y() - 50, 320, 50));
      });
  auto hideObserver = platform::NotificationCenter::defaultCenter().addObserver(
      Keyboard::kWillHideNotification, nullptr,
      [&](const auto&) { rider->setFrame(Rect(0, 518, 320, 50)); });

  const int w = 640, h = 1136;
  cairo_surface_t* kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  auto drawDirty = [&] {
    cairo_t* cr = cairo_create(kept);
    cairo_scale(cr, 2, 2);
    window->drawDirtyRect(cr, 2);
    cairo_destroy(cr);
  };
  drawDirty();
  field->becomeFirstResponder();
  for (int i = 0; i < 30; ++i) {  // frames while the keyboard slides up, and after
    host.advance(1.0 / 60);
    window->wantsFrame();
    drawDirty();
  }
  field->resignFirstResponder();
  for (int i = 0; i < 30; ++i) {
    host.advance(1.0 / 60);
    window->wantsFrame();
    drawDirty();
  }
  ASSERT_EQ(window->keyboard().drawnView(), nullptr);
  auto fresh = window->snapshot();
  cairo_surface_flush(kept);
  int differing = 0;
  const unsigned char* data = cairo_image_surface_get_data(kept);
  const int stride = cairo_image_surface_get_stride(kept);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t a = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      if (a != fresh->pixelAt(x, y)) ++differing;
    }
  }
  cairo_surface_destroy(kept);
  EXPECT_EQ(differing, 0);
  platform::NotificationCenter::defaultCenter().removeObserver(observer);
  platform::NotificationCenter::defaultCenter().removeObserver(hideObserver);
}

}  // namespace
}  // namespace ui
