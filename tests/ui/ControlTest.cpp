#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"

namespace ui {
namespace {

// One flat colour, so that a pixel read back tells which image was drawn. Each call makes a new
// image, which lets tests compare images by pointer.
std::shared_ptr<Image> solidImage(Size size, Color color, double scale = 1) {
  ImageContext context(size, false, scale);
  color.setSource(context.cairo());
  cairo_paint(context.cairo());
  return context.image();
}

class ControlTest : public testing::Test {
 protected:
  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<Button> button = Button::buttonWithType(ButtonType::Custom);
  // Each event adds its word and a space, so one comparison checks which events came, how often
  // and in what order.
  std::string log;

  void SetUp() override {
    button->setFrame(Rect(100, 100, 100, 40));
    window->addSubview(button);
    struct Name {
      unsigned event;
      const char* name;
    } names[] = {{ControlEventTouchDown, "down"},           {ControlEventTouchDragInside, "dragIn"},
                 {ControlEventTouchDragOutside, "dragOut"}, {ControlEventTouchUpInside, "upIn"},
                 {ControlEventTouchUpOutside, "upOut"},     {ControlEventTouchCancel, "cancel"}};
    for (auto n : names) {
      button->addTarget([this, n](Control&, const Event*) { log += std::string(n.name) + " "; },
                        n.event);
    }
  }
};

TEST_F(ControlTest, TapSendsDownAndUpInsideAndHighlightsMeanwhile) {
  window->touchDown({150, 120});
  EXPECT_TRUE(button->isHighlighted());
  EXPECT_TRUE(button->isTracking());
  window->touchUp({150, 120});
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(log, "down upIn ");
}

TEST_F(ControlTest, DraggingFarOutsideEndsOutsideButASmallSlipStillCounts) {
  window->touchDown({150, 120});
  window->touchMove({250, 120});  // 50 points past the edge: still inside
  EXPECT_TRUE(button->isHighlighted());
  window->touchMove({150, 300});  // far below
  EXPECT_FALSE(button->isHighlighted());
  window->touchUp({150, 300});
  EXPECT_EQ(log, "down dragIn dragOut upOut ");
}

TEST_F(ControlTest, DisabledControlsPassTouchesOnAndSendNothing) {
  auto tapped = 0;
  window->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++tapped; }));
  button->setEnabled(false);
  EXPECT_EQ(button->state(), unsigned(ControlStateDisabled));
  // The point lies on the button, but a disabled button is passed over and the touch reaches the
  // window's recognizer.
  window->tap({150, 120});
  EXPECT_EQ(log, "");
  EXPECT_EQ(tapped, 1);
}

TEST_F(ControlTest, EnabledControlKeepsTheTapFromAncestorRecognizers) {
  auto tapped = 0;
  window->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++tapped; }));
  window->tap({150, 120});
  EXPECT_EQ(log, "down upIn ");
  EXPECT_EQ(tapped, 0);
}

TEST_F(ControlTest, RemovedAndExpiredTargetsAreNotCalled) {
  struct Target {
    int hits = 0;
    void hit(Control&) { ++hits; }
  };
  auto target = std::make_shared<Target>();
  // The button gets only a weak pointer, so it does not keep the target alive; the id is what
  // removeTarget takes.
  auto id =
      button->addTarget(std::weak_ptr<Target>(target), &Target::hit, ControlEventTouchUpInside);
  window->tap({150, 120});
  EXPECT_EQ(target->hits, 1);
  button->removeTarget(id);
  window->tap({150, 120});
  EXPECT_EQ(target->hits, 1);
  auto gone = std::make_shared<Target>();
  button->addTarget(std::weak_ptr<Target>(gone), &Target::hit, ControlEventTouchUpInside);
  gone.reset();
  window->tap({150, 120});  // no crash, nothing called
}

// A value is looked up for the exact combination of state bits and then for Normal; no part of a
// combination is tried between.
TEST(ButtonTest, PerStateValuesFallBackToNormal) {
  auto b = Button::buttonWithType(ButtonType::Custom);
  auto normal = solidImage({10, 10}, Color::white());
  auto selected = solidImage({10, 10}, Color::black());
  b->setTitle("Play", ControlStateNormal);
  b->setTitle("Pause", ControlStateSelected);
  b->setTitleColor(Color::black(), ControlStateNormal);
  b->setImage(normal, ControlStateNormal);
  b->setImage(selected, ControlStateSelected);

  struct Case {
    unsigned state;
    std::string title;
    std::shared_ptr<Image> image;
  } cases[] = {
      {ControlStateNormal, "Play", normal},
      {ControlStateHighlighted, "Play", normal},
      {ControlStateSelected, "Pause", selected},
      // Highlighted while selected has no own value: the normal one shows.
      {ControlStateSelected | ControlStateHighlighted, "Play", normal},
      {ControlStateDisabled, "Play", normal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b->title(c.state).value_or("-"), c.title) << c.state;
    EXPECT_EQ(b->image(c.state), c.image) << c.state;
    EXPECT_EQ(b->titleColor(c.state), Color::black()) << c.state;
  }
  b->setTitle(std::nullopt, ControlStateNormal);
  EXPECT_FALSE(b->title(ControlStateHighlighted).has_value());
  EXPECT_EQ(b->backgroundImage(ControlStateNormal), nullptr);
}

TEST(ButtonTest, CurrentValuesFollowTheStateAndHighlightDarkensBorrowedArt) {
  auto window = std::make_shared<Window>(Size{100, 100}, 1);
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setFrame(Rect(0, 0, 40, 40));
  window->addSubview(b);
  b->setBackgroundImage(solidImage({4, 4}, Color::white()), ControlStateNormal);
  b->setSelected(true);
  b->setTitle("On", ControlStateSelected);
  EXPECT_EQ(b->currentTitle(), "On");
  EXPECT_EQ(b->titleLabel()->text(), "On");

  auto image = window->snapshot();
  // The pixel at (20, 2) shows the background alone: an 18-point title centred in 40 starts at y
  // 11.
  EXPECT_EQ(image->pixelAt(20, 2), 0xFFFFFFFFu);
  b->setHighlighted(true);
  image = window->snapshot();
  EXPECT_EQ((image->pixelAt(20, 2) >> 16) & 0xFF, 170u);  // two thirds of white
  b->setAdjustsImageWhenHighlighted(false);
  image = window->snapshot();
  EXPECT_EQ(image->pixelAt(20, 2), 0xFFFFFFFFu);
  b->setAdjustsImageWhenHighlighted(true);
  // The button is both highlighted and selected now, so the art is set for exactly that
  // combination; for one of the bits alone it would not be found.
  b->setBackgroundImage(solidImage({4, 4}, Color::rgba(1, 0, 0)),
                        ControlStateHighlighted | ControlStateSelected);
  image = window->snapshot();
  EXPECT_EQ(image->pixelAt(20, 2), 0xFFFF0000u);  // its own art is drawn as it is
}

TEST(ButtonTest, LayoutPlacesImageLeftOfTitleWithInsets) {
  // Fixed metrics: "Go" at 15 points is 15 x 18.
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setFrame(Rect(0, 0, 100, 40));
  b->setImage(solidImage({20, 10}, Color::white()), ControlStateNormal);
  b->setTitle("Go", ControlStateNormal);
  b->layoutIfNeeded();
  // Image and title together are 20 + 15 = 35 wide, so they start at (100 - 35) / 2 = 32.5 and the
  // title follows at 52.5. Each is centred in height by itself: (40 - 10) / 2 = 15 and (40 - 18) /
  // 2 = 11.
  EXPECT_EQ(b->imageView()->frame(), Rect(32.5, 15, 20, 10));
  EXPECT_EQ(b->titleLabel()->frame(), Rect(52.5, 11, 15, 18));

  b->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  b->setContentEdgeInsets({0, 10, 0, 0});
  b->setTitleEdgeInsets({0, 6, 0, 0});
  b->layoutIfNeeded();
  // The left inset of 10 moves both, the title's 6 only the title: 10 + 20 + 6 = 36.
  EXPECT_EQ(b->imageView()->frame(), Rect(10, 15, 20, 10));
  EXPECT_EQ(b->titleLabel()->frame(), Rect(36, 11, 15, 18));
  // 10 + 20 + 15 wide: the content inset counts, the title's own does not. The height is the
  // taller of the two, 18.
  EXPECT_EQ(b->sizeThatFits({}), (Size{45, 18}));
}

TEST(ButtonTest, TitleOfSeveralLinesWrapsAtTheButtonsWidth) {
  // Fixed metrics at 10 points: 5 points a character, 12 a line.
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setFrame(Rect(0, 0, 100, 30));
  b->setTitleFont(Font::systemFont(10));
  b->setTitle("aaaa bbbb cccc dddd eeee", ControlStateNormal);
  b->titleLabel()->setNumberOfLines(0);
  b->titleLabel()->setLineBreakMode(LineBreakMode::WordWrap);
  b->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  b->layoutIfNeeded();
  // The 24 characters need 120 points, so the line breaks after "dddd": 19 characters are 95 wide.
  // Two lines are 24 high and start at (30 - 24) / 2 = 3.
  EXPECT_EQ(b->titleLabel()->frame(), Rect(0, 3, 95, 24));

  b->titleLabel()->setNumberOfLines(1);  // one line keeps its own width, cut to the button's
  b->setNeedsLayout();
  b->layoutIfNeeded();
  EXPECT_EQ(b->titleLabel()->frame().size, (Size{100, 12}));
}

TEST(LabelTest, SizeThatFitsWrapsOnlyWithSeveralLines) {
  Label label(Rect(0, 0, 60, 20));
  label.setFont(Font::systemFont(10));  // 5 points a character, 12 a line
  label.setText("one two three");
  // One line ignores the width of 60: 13 characters are 65.
  EXPECT_EQ(label.sizeThatFits({60, 0}), (Size{65, 12}));
  label.setNumberOfLines(0);
  // 40 points hold 8 characters, so the lines are "one two", 35 wide, and "three".
  EXPECT_EQ(label.sizeThatFits({40, 0}), (Size{35, 24}));
  label.setNumberOfLines(2);
  // The text needs more than two lines here; the height stops at two and the width is the full 20,
  // not the 15 of "one".
  EXPECT_EQ(label.sizeThatFits({20, 0}), (Size{20, 24}));
  label.setText("");
  EXPECT_EQ(label.sizeThatFits({20, 0}), (Size{0, 0}));
}

TEST(LabelTest, SizeToFitKeepsTheOrigin) {
  auto label = std::make_shared<Label>(Rect(8, 9, 100, 100));
  label->setFont(Font::systemFont(15));
  label->setText("Hello");
  label->sizeToFit();
  // 5 characters of 7.5 points are 37.5, rounded up to 38.
  EXPECT_EQ(label->frame(), Rect(8, 9, 38, 18));
}

TEST(LabelTest, ShrinksASingleLineDownToTheMinimumSize) {
  Label label(Rect(0, 0, 50, 20));
  label.setFont(Font::systemFont(20));
  label.setText("abcdefghij");  // 100 points at size 20
  EXPECT_EQ(label.effectiveFont().pointSize(), 20);
  label.setAdjustsFontSizeToFitWidth(true);
  label.setMinimumFontSize(12);
  // Fitting 50 points would need size 10, but shrinking stops at 12 even though the text is then
  // 60 wide.
  EXPECT_EQ(label.effectiveFont().pointSize(), 12);
  label.setMinimumFontSize(6);
  EXPECT_EQ(label.effectiveFont().pointSize(), 10);
  label.setNumberOfLines(2);
  EXPECT_EQ(label.effectiveFont().pointSize(), 20);
}

TEST(LabelTest, DrawsInTheHighlightedColourWhenHighlighted) {
  auto window = std::make_shared<Window>(Size{100, 30}, 1);
  window->setBackgroundColor(Color::white());
  auto label = std::make_shared<Label>(Rect(0, 0, 100, 30));
  label->setFont(Font::systemFont(20));
  label->setText("MMMM");
  label->setTextColor(Color::rgba(1, 0, 0));
  label->setHighlightedTextColor(Color::rgba(0, 0, 1));
  window->addSubview(label);
  // Fixed metrics draw a box per character: 24-point line centred in 30, box from y 9 to 23.
  EXPECT_EQ(window->snapshot()->pixelAt(5, 15), 0xFFFF0000u);
  label->setHighlighted(true);
  // The same pixel, in the middle of the first 10-point-wide character, turns blue.
  EXPECT_EQ(window->snapshot()->pixelAt(5, 15), 0xFF0000FFu);
}

class ImageViewTest : public testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<platform::VirtualClock>();
    // Installed before a test makes its views, so that their time is the test's to move.
    platform::Clock::setCurrent(clock);
    for (int i = 0; i < 4; ++i) frames.push_back(solidImage({2, 2}, Color::white(i / 4.0)));
  }
  // The current clock is static and outlives the fixture, so it is put back for later tests.
  void TearDown() override { platform::Clock::setCurrent(nullptr); }
  std::shared_ptr<platform::VirtualClock> clock;
  std::vector<std::shared_ptr<Image>> frames;
};

TEST_F(ImageViewTest, ShowsHighlightedImageOnlyWhenItHasOne) {
  auto still = solidImage({3, 5}, Color::white());
  auto lit = solidImage({3, 5}, Color::black());
  ImageView view(still, lit);
  EXPECT_EQ(view.frame(), Rect(0, 0, 3, 5));
  EXPECT_FALSE(view.isUserInteractionEnabled());
  view.setHighlighted(true);
  EXPECT_EQ(view.displayedImage(), lit);
  view.setHighlightedImage(nullptr);
  EXPECT_EQ(view.displayedImage(), still);
}

TEST_F(ImageViewTest, PlaysFramesForTheRepeatCountThenShowsTheStillImage) {
  auto still = solidImage({2, 2}, Color::black());
  ImageView view(still);
  view.setAnimationImages(frames);
  // Four frames in 0.4 seconds are 0.1 each, and two passes end at 0.8. The checks fall at 0.15,
  // 0.55, 0.75 and 0.85: frame 1, frame 1 of the second pass (0.55 - 0.4 = 0.15), frame 3, and
  // past the end. None lies on a change of frame, where rounding could decide.
  view.setAnimationDuration(0.4);
  view.setAnimationRepeatCount(2);
  view.startAnimating();
  EXPECT_TRUE(view.isAnimating());
  EXPECT_EQ(view.displayedImage(), frames[0]);
  clock->advance(0.15);
  EXPECT_EQ(view.displayedImage(), frames[1]);
  clock->advance(0.4);
  EXPECT_EQ(view.displayedImage(), frames[1]);  // second pass
  clock->advance(0.2);
  EXPECT_EQ(view.displayedImage(), frames[3]);
  clock->advance(0.1);
  EXPECT_FALSE(view.isAnimating());
  EXPECT_EQ(view.displayedImage(), still);
}

TEST_F(ImageViewTest, RepeatsForeverUntilStoppedAndIgnoresStartWithoutFrames) {
  ImageView view;
  view.startAnimating();
  EXPECT_FALSE(view.isAnimating());
  view.setAnimationImages(frames);
  view.startAnimating();
  // No repeat count was set, so the animation has no end however far time goes.
  clock->advance(1000);
  EXPECT_TRUE(view.isAnimating());
  EXPECT_TRUE(view.animatesContent());
  view.stopAnimating();
  EXPECT_FALSE(view.isAnimating());
  EXPECT_EQ(view.displayedImage(), nullptr);
  view.startAnimating();
  view.setAnimationImages({});  // new images stop the animation
  EXPECT_FALSE(view.isAnimating());
}

TEST(ActivityIndicatorTest, HiddenWhileStoppedAndDrawsFramesWhileSpinning) {
  auto window = std::make_shared<Window>();
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
  window->addSubview(spinner);
  EXPECT_EQ(spinner->bounds().size, (Size{37, 37}));
  EXPECT_TRUE(spinner->isHidden());
  // Draws what adding the spinner left pending, so that wantsFrame then speaks only for animation.
  window->snapshot();
  EXPECT_FALSE(window->wantsFrame());
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  // Even right after a drawing the window wants another while the spinner turns.
  window->snapshot();
  EXPECT_TRUE(window->wantsFrame());
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
  spinner->setHidesWhenStopped(false);
  EXPECT_FALSE(spinner->isHidden());
}

}  // namespace
}  // namespace ui
