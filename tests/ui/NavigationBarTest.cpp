/*
 * Drives navigation bars and their controllers in a headless window under virtual time, and checks
 * what they show, where they put it and whom they call. A test sets items or screens, lays the
 * window out, then reads the bar's views or taps them through the host. The layout has to come
 * before the item views are read, because it brings them up to date. Screens and the delegate
 * write to one log, which gives the order of their calls. Appearance settings belong to a class
 * and are shared between bars, so the tests use bar classes of their own.
 */
#include "ui/NavigationBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/VirtualTimeTest.h"
#include "ui/HeadlessHost.h"
#include "ui/ImageContext.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

// Bar classes of the tests' own, so that their appearance settings touch no other test.
class PlainTestBar : public NavigationBar {
 public:
  using NavigationBar::NavigationBar;
};
// Bears the class-wide settings of the appearance test, alone and together with a container.
class BoldTestBar : public NavigationBar {
 public:
  using NavigationBar::NavigationBar;
};
// Has no settings of its own, so whatever it shows was set for its base class.
class DerivedBoldTestBar : public BoldTestBar {
 public:
  using BoldTestBar::BoldTestBar;
};
// A container type of its own, so that a setting tied to it matches no bar elsewhere in these
// tests.
class PanelView : public View {
 public:
  using View::View;
};

// A bar that sets its looks and its class-wide title attributes when made, as custom bars do.
class SelfStyledBar : public NavigationBar {
 public:
  // The two tints belong to this bar alone, while the title attributes go to settings shared by
  // the class. Each new bar sets those again to the same values, so making several changes
  // nothing.
  explicit SelfStyledBar(const Rect& frame) : NavigationBar(frame) {
    setBarTintColor(Color::rgba(0.95, 0.95, 0.95));
    setTintColor(Color::black());
    TitleTextAttributes a{Font::boldSystemFont(0), Color::black(), Color::white(), Size{0, 1}};
    NavigationBar::appearance<SelfStyledBar>().setTitleTextAttributes(a);
    // Reaches the titles of button items inside such a bar, which the bar's own title attributes
    // above do not cover.
    BarButtonItem::appearanceWhenContainedIn<SelfStyledBar>().setTitleTextAttributes(
        a, ControlStateNormal);
  }
};

// Reports its appearance calls under its name, as in "page willAppear". With a null log it stays
// silent, for tests that look only at the bar.
class Screen : public ViewController {
 public:
  // The title is set from the member, since the parameter of nearly the same name has been moved
  // from by then.
  Screen(std::string name, Log* log) : name_(std::move(name)), log_(log) { setTitle(name_); }
  void viewWillAppear(bool) override { note("willAppear"); }
  void viewDidAppear(bool) override { note("didAppear"); }
  void viewWillDisappear(bool) override { note("willDisappear"); }
  void viewDidDisappear(bool) override { note("didDisappear"); }

 private:
  void note(const std::string& what) {
    if (log_) log_->push_back(name_ + " " + what);
  }
  std::string name_;
  // Not owned: the log has to outlive the screen.
  Log* log_;
};

// Logs the delegate calls with what the bar shows at that moment.
class BarWatcher : public NavigationControllerDelegate {
 public:
  explicit BarWatcher(Log* log) : log_(log) {}
  // Reads the bar's top item during the call, so the entry tells whether the bar had already
  // changed to the new screen. The item is used unchecked, so the bar must hold at least one.
  void willShowViewController(NavigationController& nav, const std::shared_ptr<ViewController>& c,
                              bool animated) override {
    log_->push_back("willShow " + c->title() + (animated ? " animated" : "") +
                    " bar:" + nav.navigationBar()->topItem()->title());
  }
  // A root screen has no item below it; its entry then ends in "back:-".
  void didShowViewController(NavigationController& nav, const std::shared_ptr<ViewController>& c,
                             bool) override {
    auto back = nav.navigationBar()->backItem();
    log_->push_back("didShow " + c->title() + " back:" + (back ? back->title() : "-"));
  }

 private:
  Log* log_;
};

// The host needs the window, so the window is declared first. The log is a member so that screens
// and delegate can hold a pointer to it for the whole test.
struct NavigationFixture : testsupport::VirtualTimeTest {
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  Log log;

  // Makes a controller whose view fills the window. An empty factory leaves the choice of bar to
  // the controller; the custom bar test passes one for its own class.
  std::shared_ptr<NavigationController> makeNav(NavigationController::BarFactory factory = {}) {
    auto nav = std::make_shared<NavigationController>(factory);
    nav->view()->setFrame(window->bounds());
    window->addSubview(nav->view());
    return nav;
  }
  // Gives the point that a tap on the view needs, in window coordinates. The view must have its
  // frame already, so lay the window out before calling this.
  Point centerInWindow(const std::shared_ptr<View>& v) {
    return v->convertPointToWindow({v->bounds().width() / 2, v->bounds().height() / 2});
  }
};

TEST_F(NavigationFixture, BarFollowsTheStackAndItsBackButtonPopsInDelegateOrder) {
  auto nav = makeNav();
  auto watcher = std::make_shared<BarWatcher>(&log);
  nav->setDelegate(watcher);
  auto root = std::make_shared<Screen>("root", &log);
  auto page = std::make_shared<Screen>("page", &log);
  nav->setViewControllers({root}, false);
  nav->pushViewController(page, true);
  // No time is advanced, so even the animated push has finished when the call returns. The first
  // four entries come from setting the root, the other six from the push: the old screen leaves
  // first, and the delegate hears each step after the screen that comes in.
  EXPECT_EQ(log, (Log{"root willAppear", "willShow root bar:root", "root didAppear",
                      "didShow root back:-", "root willDisappear", "page willAppear",
                      "willShow page animated bar:page", "root didDisappear", "page didAppear",
                      "didShow page back:root"}));

  window->layoutIfNeeded();
  auto bar = nav->navigationBar();
  ASSERT_NE(bar->leftView(), nullptr) << "a back button over the pushed screen";
  auto back = std::dynamic_pointer_cast<Button>(bar->leftView());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->currentTitle(), "root") << "titled with the screen it goes back to";
  EXPECT_NE(back->currentImage(), nullptr) << "with the arrow";
  // Leaves the log to the calls that the tap causes.
  log.clear();
  host.tap(centerInWindow(bar->leftView()));
  // The mirror image of the push: the page leaves first, and at willShow the bar already shows the
  // root again.
  EXPECT_EQ(log, (Log{"page willDisappear", "root willAppear", "willShow root animated bar:root",
                      "page didDisappear", "root didAppear", "didShow root back:-"}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  window->layoutIfNeeded();
  EXPECT_EQ(bar->leftView(), nullptr) << "no back button on the root";
}

TEST_F(NavigationFixture, ItemsShowCustomViewsImagesAndActions) {
  auto nav = makeNav();
  auto root = std::make_shared<Screen>("Options", nullptr);
  auto page = std::make_shared<Screen>("Page", nullptr);
  int rightTaps = 0;
  auto mascot = std::make_shared<View>(Rect(0, 0, 40, 40));
  root->navigationItem()->setTitleView(mascot);
  auto speaker = std::make_shared<View>(Rect(0, 0, 33, 44));
  root->navigationItem()->setLeftBarButtonItem(std::make_shared<BarButtonItem>(speaker));
  ImageContext dot({20, 20}, false, 2);
  auto dotImage = dot.image();
  auto right = std::make_shared<BarButtonItem>(dotImage, BarButtonItemStyle::Bordered,
                                               [&](BarButtonItem&) { ++rightTaps; });
  root->navigationItem()->setRightBarButtonItem(right);
  // The root's back item sets the look of the button on the screen above it. It has no action of
  // its own, yet the tap further down must still go back.
  root->navigationItem()->setBackBarButtonItem(
      std::make_shared<BarButtonItem>(dotImage, BarButtonItemStyle::Bordered));
  nav->setViewControllers({root}, false);
  window->layoutIfNeeded();
  auto bar = nav->navigationBar();

  EXPECT_EQ(bar->frame(), Rect(0, 20, 320, 44)) << "below the status bar";
  EXPECT_EQ(bar->shownTitleView(), mascot);
  // (320 - 40) / 2 = 140 across and (44 - 40) / 2 = 2 down; the speaker and the right button do
  // not push it aside.
  EXPECT_EQ(mascot->frame(), Rect(140, 2, 40, 40)) << "centred at its own size";
  EXPECT_EQ(bar->leftView(), speaker);
  EXPECT_EQ(speaker->frame().x(), NavigationBar::kButtonMargin);
  ASSERT_NE(bar->rightView(), nullptr);
  EXPECT_DOUBLE_EQ(bar->rightView()->frame().maxX(), 320 - NavigationBar::kButtonMargin);
  host.tap(centerInWindow(bar->rightView()));
  EXPECT_EQ(rightTaps, 1);
  right->setEnabled(false);
  window->layoutIfNeeded();
  // The right view is asked for again instead of kept from before, so the tap goes to what the bar
  // shows after its layout.
  host.tap(centerInWindow(bar->rightView()));
  EXPECT_EQ(rightTaps, 1) << "a disabled item does nothing";

  // The pushed screen's back button shows the image of the item below, and still goes back.
  nav->pushViewController(page, false);
  window->layoutIfNeeded();
  auto back = std::dynamic_pointer_cast<Button>(bar->leftView());
  ASSERT_NE(back, nullptr);
  // Compares pointers: the button must hold the very image given to the item, not a redrawn one.
  EXPECT_EQ(back->image(ControlStateNormal), dotImage);
  EXPECT_EQ(bar->titleLabel()->text(), "Page");
  host.tap(centerInWindow(back));
  EXPECT_EQ(nav->topViewController(), root);

  // Changing an item after it is shown reaches the bar at its next layout.
  root->navigationItem()->setTitleView(nullptr);
  root->setTitle("Renamed");
  window->layoutIfNeeded();
  // With the custom view gone, the bar falls back to its own label.
  EXPECT_EQ(bar->shownTitleView(), bar->titleLabel());
  EXPECT_EQ(bar->titleLabel()->text(), "Renamed");
}

// A titled item of the bordered or done style looks like a button: its title stands on a rounded
// plate with a border; a plain one is bare text, and an image item shows its own art.
TEST_F(NavigationFixture, BorderedTitleItemsStandOnAPlate) {
  struct Case {
    const char* what;
    BarButtonItemStyle style;
    bool withImage;
    // Whether a background image is expected. The last case shows that the style alone does not
    // decide: a bordered item with an image gets none.
    bool plate;
  } cases[] = {
      {"bordered title", BarButtonItemStyle::Bordered, false, true},
      {"done title", BarButtonItemStyle::Done, false, true},
      {"plain title", BarButtonItemStyle::Plain, false, false},
      {"bordered image", BarButtonItemStyle::Bordered, true, false},
  };
  auto nav = makeNav();
  ImageContext dot({20, 20}, false, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = std::make_shared<Screen>("Map", nullptr);
    auto item = c.withImage ? std::make_shared<BarButtonItem>(dot.image(), c.style)
                            : std::make_shared<BarButtonItem>("Directions", c.style);
    root->navigationItem()->setRightBarButtonItem(item);
    // Replaces the whole stack, so one controller serves every case and only the current item is
    // on the bar.
    nav->setViewControllers({root}, false);
    window->layoutIfNeeded();
    auto button = std::dynamic_pointer_cast<Button>(nav->navigationBar()->rightView());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->currentBackgroundImage() != nullptr, c.plate);
    // What follows measures the plate, so cases without one end here.
    if (!c.plate) continue;
    Rect frame = button->frame();
    EXPECT_EQ(frame.height(), NavigationBar::kBorderedButtonHeight);
    EXPECT_NEAR(frame.midY(), NavigationBar::kHeight / 2, 0.5) << "centred in the bar";
    // Asks for more than the title's own width plus 12 points, so the plate cannot sit tight
    // against the text.
    EXPECT_GT(frame.width(), button->titleLabel()->sizeThatFits({320, 44}).width + 12)
        << "room round the title";
    // The plate's border is drawn: darker than the bar just outside it, at the plate's middle
    // height on its left edge.
    auto picture = window->snapshot();
    // Half a point inside the button's left edge, where the border runs; the next point lies 3
    // points outside, on the bare bar.
    Point edge = button->convertPointToWindow({0.5, frame.height() / 2});
    Point outside = button->convertPointToWindow({-3, frame.height() / 2});
    // Adds the three colour channels of a pixel and leaves out the top byte, giving 0 for black
    // and 765 for white. The snapshot has two pixels to a point, hence the doubling.
    auto level = [&](Point p) {
      uint32_t pixel = picture->pixelAt(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2));
      return ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff);
    };
    // The border must be darker by more than 60 of 765, about 20 a channel, so that a faint
    // difference does not pass for a border.
    EXPECT_LT(level(edge) + 60, level(outside));
    EXPECT_NE(button->backgroundImage(ControlStateHighlighted),
              button->backgroundImage(ControlStateNormal))
        << "a press shows";
  }
}

// No controller here: the bar keeps its own stack of items, and its back button pops that stack.
TEST_F(NavigationFixture, BarOnItsOwnPopsItemsAndHonoursHiddenBackButtons) {
  auto bar = std::make_shared<NavigationBar>(Rect(0, 100, 320, 44));
  window->addSubview(bar);
  auto first = std::make_shared<NavigationItem>("");
  auto second = std::make_shared<NavigationItem>("Second");
  bar->pushNavigationItem(first, false);
  bar->pushNavigationItem(second, false);
  window->layoutIfNeeded();
  auto back = std::dynamic_pointer_cast<Button>(bar->leftView());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->currentTitle(), "Back") << "an untitled item below gives the plain word";
  host.tap(centerInWindow(back));
  EXPECT_EQ(bar->topItem(), first);
  EXPECT_EQ(bar->backItem(), nullptr);

  // The popped item goes back on with its button hidden. The item below is still there to go back
  // to, so the empty left side comes from this flag alone.
  second->setHidesBackButton(true);
  bar->pushNavigationItem(second, false);
  window->layoutIfNeeded();
  EXPECT_EQ(bar->leftView(), nullptr);
  EXPECT_EQ(bar->popNavigationItemAnimated(false), second);
  // A bar on its own gives up even its last item; one more pop finds nothing and returns null.
  EXPECT_EQ(bar->popNavigationItemAnimated(false), first);
  EXPECT_EQ(bar->popNavigationItemAnimated(false), nullptr);
  window->layoutIfNeeded();
  EXPECT_EQ(bar->shownTitleView(), nullptr) << "an empty bar shows nothing";
}

TEST_F(NavigationFixture, ActionsOnTargetsThatWentAwayAreDropped) {
  struct Target {
    void tapped(BarButtonItem&) { ++taps; }
    int taps = 0;
  };
  auto target = std::make_shared<Target>();
  // The action holds the target weakly, so the item does not keep it alive.
  BarButtonItem item("Go", BarButtonItemStyle::Plain,
                     BarButtonItem::target(std::weak_ptr<Target>(target), &Target::tapped));
  item.performAction();
  EXPECT_EQ(target->taps, 1);
  // This was the only owner, so the target is destroyed here and the item's weak pointer is empty
  // from now on.
  target.reset();
  item.performAction();  // must not touch the freed target
}

// Settings are merged field by field, from class to container to the bar's own, and a later one
// replaces only what it sets. With all three, the font is Georgia 18 from the class, the shadow
// white from the panel and the text green from the bar.
TEST_F(NavigationFixture, AppearancesApplyByBarClassAndContainerAndOwnSettingsWin) {
  // The settings are shared by the whole process, so the test starts from an empty store and
  // empties it again at the end.
  Appearance<NavigationBar::AppearanceProxy>::shared().reset();
  TitleTextAttributes serif{Font::fontWithName("Georgia", 18), Color::rgba(0, 0, 1), std::nullopt,
                            std::nullopt};
  TitleTextAttributes red{std::nullopt, Color::rgba(1, 0, 0), Color::white(), Size{0, 1}};
  TitleTextAttributes green{std::nullopt, Color::rgba(0, 1, 0), std::nullopt, std::nullopt};
  NavigationBar::appearance<BoldTestBar>().setTitleTextAttributes(serif);
  // Needs both: a bar of this class and a panel around it. The last case puts another class in the
  // panel and expects nothing.
  NavigationBar::appearanceWhenContainedIn<BoldTestBar, PanelView>().setTitleTextAttributes(red);

  struct Case {
    const char* name;
    std::shared_ptr<NavigationBar> bar;
    bool inPanel;
    std::optional<TitleTextAttributes> own;
    // What the merge should give; fields left unset stay unset here and are filled with defaults
    // only in the label.
    TitleTextAttributes expected;
  };
  std::vector<Case> cases = {
      {"another class is untouched", std::make_shared<PlainTestBar>(), false, std::nullopt, {}},
      {"the class", std::make_shared<BoldTestBar>(), false, std::nullopt, serif},
      {"a subclass", std::make_shared<DerivedBoldTestBar>(), false, std::nullopt, serif},
      {"inside the container the later setting wins where both set",
       std::make_shared<BoldTestBar>(), true, std::nullopt, serif.overriddenBy(red)},
      {"own attributes win", std::make_shared<BoldTestBar>(), true, green,
       serif.overriddenBy(red).overriddenBy(green)},
      {"a container setting needs the container",
       std::make_shared<PlainTestBar>(),
       true,
       std::nullopt,
       {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto panel = std::make_shared<PanelView>(Rect(0, 0, 320, 100));
    // The bar goes into the panel before its attributes are read, since the answer depends on what
    // surrounds it.
    if (c.inPanel) panel->addSubview(c.bar);
    if (c.own) c.bar->setTitleTextAttributes(*c.own);
    EXPECT_EQ(c.bar->effectiveTitleTextAttributes(), c.expected);
    // The title label shows them, with the defaults where unset.
    c.bar->pushNavigationItem(std::make_shared<NavigationItem>("Title"), false);
    // The bar is in no window, so it is laid out directly.
    c.bar->layoutIfNeeded();
    const auto& label = *c.bar->titleLabel();
    // An unset font shows as the bold system font at 17; unset text is black and an unset shadow
    // clear.
    EXPECT_EQ(label.font(), c.expected.font.value_or(Font::boldSystemFont(17)));
    EXPECT_EQ(label.textColor(), c.expected.textColor.value_or(Color::black()));
    EXPECT_EQ(label.shadowColor(), c.expected.textShadowColor.value_or(Color::clear()));
  }
  Appearance<NavigationBar::AppearanceProxy>::shared().reset();
}

TEST_F(NavigationFixture, CustomBarClassStylesItselfAndItsButtons) {
  // The factory makes the controller build this class; the cast on the next line fails if it built
  // a plain bar.
  auto nav = makeNav(NavigationController::navigationBarClass<SelfStyledBar>());
  auto bar = std::dynamic_pointer_cast<SelfStyledBar>(nav->navigationBar());
  ASSERT_NE(bar, nullptr);
  auto root = std::make_shared<Screen>("Conversation", nullptr);
  root->navigationItem()->setRightBarButtonItem(
      std::make_shared<BarButtonItem>("Edit", BarButtonItemStyle::Plain));
  nav->setViewControllers({root}, false);
  window->layoutIfNeeded();

  // Size 0 means the default size of the place.
  EXPECT_EQ(bar->titleLabel()->font(), Font::boldSystemFont(17));
  EXPECT_EQ(bar->titleLabel()->shadowColor(), Color::white());
  EXPECT_EQ(bar->titleLabel()->shadowOffset(), (Size{0, 1}));
  auto edit = std::dynamic_pointer_cast<Button>(bar->rightView());
  ASSERT_NE(edit, nullptr);
  // Black is also the bar's tint, so this colour alone does not tell where it came from. The white
  // shadow below does, as it is set only in the title attributes.
  EXPECT_EQ(edit->titleColor(ControlStateNormal), Color::black());
  EXPECT_EQ(edit->titleLabel()->font(), Font::boldSystemFont(17));
  EXPECT_EQ(edit->titleLabel()->shadowColor(), Color::white());

  // Items of a plain bar keep the tint colour.
  auto plainNav = makeNav();
  auto other = std::make_shared<Screen>("Other", nullptr);
  other->navigationItem()->setRightBarButtonItem(
      std::make_shared<BarButtonItem>("Edit", BarButtonItemStyle::Plain));
  // The red comes through only if the settings made for items in the custom bar stay there; they
  // are still in force at this point.
  plainNav->navigationBar()->setTintColor(Color::rgba(1, 0, 0));
  plainNav->setViewControllers({other}, false);
  window->layoutIfNeeded();
  auto plainEdit = std::dynamic_pointer_cast<Button>(plainNav->navigationBar()->rightView());
  ASSERT_NE(plainEdit, nullptr);
  EXPECT_EQ(plainEdit->titleColor(ControlStateNormal), Color::rgba(1, 0, 0));
}

// The status bar's 20 points and the bar's 44 make 64, which leaves 568 - 64 = 504 for the
// content. Extending only the bottom edge gives the same frame as none, as nothing is in the way
// there. With the bar hidden the content takes the full height, status bar included.
TEST_F(NavigationFixture, ContentFrameFollowsHiddenBarAndExtendedEdges) {
  struct Case {
    bool hidden;
    unsigned edges;
    Rect expected;
  };
  const Case cases[] = {
      {false, RectEdgeAll, Rect(0, 0, 320, 568)},
      {false, RectEdgeNone, Rect(0, 64, 320, 504)},
      {false, RectEdgeBottom, Rect(0, 64, 320, 504)},
      {true, RectEdgeNone, Rect(0, 0, 320, 568)},
  };
  for (const auto& c : cases) {
    // The cases have no names, so a failure is labelled with the two inputs.
    SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " edges " << c.edges);
    auto nav = makeNav();
    auto screen = std::make_shared<Screen>("s", nullptr);
    screen->setEdgesForExtendedLayout(c.edges);
    nav->setViewControllers({screen}, false);
    nav->setNavigationBarHidden(c.hidden, false);
    window->layoutIfNeeded();
    EXPECT_EQ(screen->view()->frame(), c.expected);
    EXPECT_EQ(nav->navigationBar()->isHidden(), c.hidden);
    // Takes this case's view out of the window before the next one adds its own.
    nav->view()->removeFromSuperview();
  }

  // A navigation view lower in its superview puts its bar at its top, wherever the superview is
  // on screen (a panel that slides in must not move the bar).
  auto panel = std::make_shared<View>(Rect(0, -300, 320, 500));
  window->addSubview(panel);
  auto nav = std::make_shared<NavigationController>();
  nav->view()->setFrame(Rect(0, 20, 320, 400));
  panel->addSubview(nav->view());
  auto screen = std::make_shared<Screen>("s", nullptr);
  screen->setEdgesForExtendedLayout(RectEdgeNone);
  nav->setViewControllers({screen}, false);
  window->layoutIfNeeded();
  EXPECT_EQ(nav->navigationBar()->frame(), Rect(0, 0, 320, 44));
  // Only the bar's 44 points are taken off here: 400 - 44 = 356.
  EXPECT_EQ(screen->view()->frame(), Rect(0, 44, 320, 356));
  panel->setFrame(Rect(0, 0, 320, 500));
  window->layoutIfNeeded();
  EXPECT_EQ(nav->navigationBar()->frame(), Rect(0, 0, 320, 44));
}

TEST_F(NavigationFixture, BackgroundReachesUnderTheStatusBarAndTheShadowHangsBelow) {
  // Makes every place where nothing is drawn read as 0xFFFFFFFF.
  window->setBackgroundColor(Color::white());
  auto nav = makeNav();
  nav->setViewControllers({std::make_shared<Screen>("s", nullptr)}, false);
  auto bar = nav->navigationBar();
  const int scale = 2;
  // Takes a new snapshot for each reading, so every check sees the changes made just before it.
  // Positions are in points and are scaled to pixels here.
  auto pixel = [&](double x, double y) {
    return window->snapshot()->pixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale));
  };

  // Without a background image the bar tint fills the bar and the space above it.
  bar->setBarTintColor(Color::rgba(0, 1, 0));
  // A point at height 5 lies over the status bar and one at 60 in the bar itself; both must be
  // opaque green.
  EXPECT_EQ(pixel(5, 5), 0xFF00FF00u);
  EXPECT_EQ(pixel(5, 60), 0xFF00FF00u);
  // The tint fill is the first subview of the background view.
  bar->backgroundView()->subviews()[0]->setBackgroundColor(Color::clear());
  // With the fill cleared the window's white shows, so nothing else was painting the bar.
  EXPECT_EQ(pixel(5, 30), 0xFFFFFFFFu);

  // A picture 76 points high: red over the bar and the status bar, blue in its lowest 12 points.
  ImageContext picture({320, 76}, false, scale);
  // Drawing is in points: 64 of red for the status bar and the bar, then 12 of blue, 76 in all.
  cairo_t* cr = picture.cairo();
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 320, 64);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 0, 64, 320, 12);
  cairo_fill(cr);
  auto background = picture.image();
  ImageContext shadow({320, 12}, false, scale);
  // Drawn from 12 - 76 = -64, the picture has its upper 64 points cut off, and only the blue strip
  // lands in the 12 point image.
  background->drawInRect(shadow.cairo(), Rect(0, 12 - 76, 320, 76));
  bar->setBackgroundImage(background);
  bar->setShadowImage(shadow.image());
  EXPECT_EQ(pixel(5, 2), 0xFFFF0000u) << "under the status bar";
  EXPECT_EQ(pixel(5, 63), 0xFFFF0000u) << "the bar's last row";
  // The shadow covers 64 to 76, so 66 falls inside it and 77, checked next, just past its end.
  EXPECT_EQ(pixel(5, 66), 0xFF0000FFu) << "the shadow below the bar";
  EXPECT_EQ(pixel(5, 77), 0xFFFFFFFFu) << "nothing below the shadow";

  // A hidden bar draws nothing.
  nav->setNavigationBarHidden(true, false);
  EXPECT_EQ(pixel(5, 30), 0xFFFFFFFFu);
}

// The page sits two levels below the root and states no preference here. Its request for an update
// must still lead up to the root, whose answer becomes the style.
TEST_F(NavigationFixture, StatusBarStyleComesFromTheRootController) {
  class Root : public ViewController {
   public:
    StatusBarStyle preferredStatusBarStyle() const override {
      return light ? StatusBarStyle::LightContent : StatusBarStyle::Default;
    }
    bool light = false;
  };
  auto root = std::make_shared<Root>();
  auto nav = std::make_shared<NavigationController>();
  // The controller is made a child before the page goes on, so the page has a way up to the root
  // when it asks.
  root->addChildViewController(nav);
  auto page = std::make_shared<Screen>("page", nullptr);
  nav->setViewControllers({page}, false);
  root->light = true;
  page->setNeedsStatusBarAppearanceUpdate();
  EXPECT_EQ(ViewController::statusBarStyle(), StatusBarStyle::LightContent);
  root->light = false;
  // This time the root asks for itself, and the shared style is back at its default when the test
  // ends.
  root->setNeedsStatusBarAppearanceUpdate();
  EXPECT_EQ(ViewController::statusBarStyle(), StatusBarStyle::Default);
}

}  // namespace
}  // namespace ui
