// The main screen's views: the toolbar, the query field's positions beside the voice meter, the
// container above the keyboard while a question is typed, and the pages shown at launch.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/conversation/ZubConversationViewController.h"
#include "app/main/MainScreenTestSupport.h"
#include "app/main/ZubMainToolbar.h"
#include "app/main/ZubTextField.h"
#include "app/main/ZubVoiceMeterView.h"
#include "platform/StringTable.h"
#include "ui/Application.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/UrlOpener.h"
#include "ui/Window.h"

namespace {

using mainscreentest::MainScreenFixture;

// Puts a main screen into a phone-sized window and checks the frames, hidden flags and
// placeholders that launch, recording and typing leave behind. The tests call show(), which builds
// the screen, gives it the window's bounds and takes its appearance as far as viewWillAppear. Taps
// and keys then go in through the window, while speech events are called straight on the screen.
// settle() lets pending work finish before the checks that depend on it. What the screen sends out
// is read back from the fixture's lists, such as sessionCalls_ and queued_.
class ZubMainLayoutTest : public MainScreenFixture {
 protected:
  // The screen in a window of the phone's size, appeared.
  void show() {
    makeScreen();
    window_ = std::make_shared<ui::Window>();
    screen_->view()->setFrame(window_->bounds());
    window_->addSubview(screen_->view());
    screen_->viewWillAppear(false);
    settle();
  }
  // The screen hears that it has disappeared while its window and the fixture's services still
  // exist. The window goes next, and the fixture takes down the rest last.
  void TearDown() override {
    if (screen_) screen_->viewDidDisappear(false);
    window_.reset();
    MainScreenFixture::TearDown();
  }
  // In the toolbar's coordinates, because the toolbar is the field's superview; a point in the
  // window needs convertRectToView.
  ui::Rect fieldFrame() const { return screen_->queryTextField()->frame(); }

  std::shared_ptr<ui::Window> window_;
};

// The frames fill a window of 320 by 568. The toolbar takes the bottom 50 points, so it starts at
// 568 - 50 = 518 and the conversation gets everything above. In the toolbar the record button ends
// at 6 + 74 = 80, where the field begins, and the field ends at 80 + 236 = 316, 4 short of the
// edge.
TEST_F(ZubMainLayoutTest, TheToolbarSitsUnderTheConversation) {
  show();
  EXPECT_EQ(screen_->toolbar()->frame(), ui::Rect(0, 518, 320, 50));
  EXPECT_EQ(screen_->navigationController()->view()->frame(), ui::Rect(0, 0, 320, 518));
  EXPECT_EQ(screen_->recordButton()->frame(), ui::Rect(6, 3, 74, 45));
  EXPECT_EQ(fieldFrame(), ui::Rect(80, 3, 236, 45));
  EXPECT_EQ(screen_->queryTextLabel()->frame(), ui::Rect(87, 13, 196, 19));
  EXPECT_TRUE(screen_->browserBox()->isHidden());
  EXPECT_TRUE(screen_->microphoneView()->isHidden());
  EXPECT_EQ(screen_->navigationController()->viewControllers().size(), 1u);
}

TEST_F(ZubMainLayoutTest, OtherScreensReachTheConversationAndTheFieldThroughTheInterface) {
  // Creating the screen does not load its view, so both getters answer null here; a caller that
  // may come this early has to allow for that.
  std::shared_ptr<ZubMainScreen> unloaded = ZubMainViewController::create(services());
  EXPECT_EQ(unloaded->conversationViewController(), nullptr);
  EXPECT_EQ(unloaded->queryTextField(), nullptr);
  show();
  std::shared_ptr<ZubMainScreen> main = screen_;
  EXPECT_EQ(std::static_pointer_cast<ui::ViewController>(main->conversationViewController()),
            screen_->navigationController()->viewControllers().front());
  EXPECT_EQ(main->queryTextField()->superview(), screen_->toolbar());
  main->clearConversation();
  EXPECT_EQ(resets_, 1);
}

// Schemes are matched with their case: of the five links only the lower-case tel: one reaches the
// desktop and only the zub: one the application. The other three leave no trace in either list,
// and a missing link is accepted and ignored.
TEST_F(ZubMainLayoutTest, TappedLinksReachTheScreenAndGoWhereTheirSchemeSays) {
  auto opener = std::make_shared<ui::RecordingUrlOpener>();
  ui::Application::shared().setUrlOpener(opener);
  show();
  ASSERT_EQ(ZubURLHandler::shared(), std::static_pointer_cast<ZubURLHandler>(screen_));
  for (const char* link : {"tel:+15551234", "zub://query/ask?question=hi", "TEL:+15551234",
                           "obid:abc", "ftp://example.org/"}) {
    ZubURLHandler::shared()->handleURL(platform::Url::parse(link).value());
  }
  ZubURLHandler::shared()->handleURL(std::nullopt);
  EXPECT_EQ(opener->opened, std::vector<std::string>{"tel:+15551234"});
  EXPECT_EQ(openedURLs_, std::vector<std::string>{"zub://query/ask?question=hi"});
  // The application object is shared, so the recording opener would otherwise stay in place for
  // the tests that run after this one.
  ui::Application::shared().setUrlOpener(nullptr);
}

// The 80 extra points go into the gap between button and field. The field keeps its width of 236
// and moves from 80 to 160, so it still ends 4 short of the edge: 160 + 236 = 396 of 400.
TEST_F(ZubMainLayoutTest, AWiderScreenKeepsTheFieldAtTheRightEdge) {
  show();
  screen_->view()->setFrame(ui::Rect(0, 0, 400, 568));
  EXPECT_EQ(screen_->toolbar()->frame(), ui::Rect(0, 518, 400, 50));
  EXPECT_EQ(fieldFrame(), ui::Rect(160, 3, 236, 45));
  EXPECT_EQ(screen_->recordButton()->frame(), ui::Rect(6, 3, 74, 45));
}

TEST_F(ZubMainLayoutTest, TheFieldMakesRoomForTheMeterWhileAQuestionIsRecorded) {
  show();
  tapRecord();
  // Only the left edge moves: 241 + 75 = 316, the same right end as 80 + 236 gives without the
  // meter.
  EXPECT_EQ(fieldFrame(), ui::Rect(241, 3, 75, 45));
  EXPECT_EQ(screen_->queryTextField()->placeholder(), "");
  EXPECT_FALSE(screen_->microphoneView()->isHidden());
  screen_->didStartRecording();
  screen_->didStopRecordingByEndpointer();
  // A recording that ends with no result must still put the meter away and bring back the full
  // field and its hint.
  screen_->didFinishWithTextResult(nullptr);
  settle();
  EXPECT_EQ(fieldFrame(), ui::Rect(80, 3, 236, 45));
  EXPECT_TRUE(screen_->microphoneView()->isHidden());
  EXPECT_EQ(screen_->queryTextField()->placeholder(),
            platform::StringTable::localizedString("QUERY_HINT"));
}

TEST_F(ZubMainLayoutTest, TheKeyboardCarriesTheToolbarAndStartsATypedQuestion) {
  show();
  window_->keyboard().setDrawn(true);  // no physical keyboard: the drawn one takes the bottom
  tapRecord();
  screen_->didStartRecording();
  // Drops the calls made while the recording began, so that the cancel caused by the tap stands
  // alone in the check below.
  sessionCalls_.clear();
  // A tap into the field while recording abandons the spoken question without a message.
  ui::Rect field =
      screen_->queryTextField()->convertRectToView(screen_->queryTextField()->bounds(), nullptr);
  // The rectangle was taken in window coordinates while the field stood beside the meter, so the
  // tap lands at 241 + 10 = 251 across and 518 + 3 + 20 = 541 down. That point also lies inside
  // the full field, which runs from 80 to 316, so the same spot serves for the second tap further
  // down.
  window_->tap({field.origin.x + 10, field.origin.y + 20});
  settle();
  EXPECT_TRUE(screen_->queryTextField()->isFirstResponder());
  EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
  EXPECT_EQ(sessionCalls_, std::vector<std::string>{"cancel"});
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(screen_->containerView()->frame(), ui::Rect(0, 0, 320, 568 - ui::Keyboard::kHeight));
  EXPECT_TRUE(screen_->queryTextLabel()->isHidden());
  // The keyboard's appearance began a typed question with a fresh request id.
  std::string typed = client_->nextRequestID();
  EXPECT_NE(typed, requests_.back()->requestId());

  window_->typeText("Is it raining");
  screen_->queryTextField()->resignFirstResponder();
  settle();
  EXPECT_EQ(screen_->containerView()->frame(), ui::Rect(0, 0, 320, 568));
  // Text that was not sent is dropped when editing ends.
  EXPECT_EQ(screen_->queryTextField()->text(), "");
  EXPECT_FALSE(screen_->queryTextLabel()->isHidden());
  EXPECT_TRUE(queued_.empty());

  window_->tap({field.origin.x + 10, field.origin.y + 20});
  window_->typeText("Is it raining");
  window_->pressReturn();
  settle();
  ASSERT_EQ(queued_.size(), 1u);
  // The last entry in requests_ is the spoken question that was abandoned; the typed one must not
  // go out under its id.
  EXPECT_NE(queued_[0].requestId, requests_.back()->requestId());
  EXPECT_EQ(queued_[0].query["inputType"], "TEXT");
  EXPECT_EQ(screen_->containerView()->frame(), ui::Rect(0, 0, 320, 568));
}

// On a desktop the physical keyboard types: the conversation keeps the whole window, the toolbar
// stays at the bottom, and a key typed anywhere starts a typed question in the query field.
TEST_F(ZubMainLayoutTest, APhysicalKeyboardLeavesTheWholeWindowToTheConversation) {
  show();
  // show() stops at viewWillAppear, so the appearance is completed here before any key is typed.
  screen_->viewDidAppear(false);
  ASSERT_FALSE(window_->keyboard().isDrawn());
  const ui::Rect toolbar = screen_->toolbar()->frame();
  std::string before = client_->nextRequestID();
  // One key does two things: it moves the focus to the field and is also entered there, so the
  // first letter of a question is not lost.
  window_->typeText("I");
  settle();
  EXPECT_TRUE(screen_->queryTextField()->isFirstResponder());
  EXPECT_EQ(screen_->queryTextField()->text(), "I");
  EXPECT_EQ(screen_->containerView()->frame(), ui::Rect(0, 0, 320, 568));
  EXPECT_EQ(screen_->toolbar()->frame(), toolbar);
  EXPECT_EQ(window_->keyboard().drawnView(), nullptr);
  EXPECT_NE(client_->nextRequestID(), before) << "the keyboard's coming began a typed question";

  // Escape ends editing and drops the text; so does a click on the conversation.
  window_->pressEscape();
  settle();
  EXPECT_FALSE(screen_->queryTextField()->isFirstResponder());
  EXPECT_EQ(screen_->queryTextField()->text(), "");
  window_->typeText("Is it raining");
  // The point lies above the toolbar's top at 518, so the click falls on the conversation and not
  // on the field.
  window_->tap({160, 200});
  settle();
  EXPECT_FALSE(screen_->queryTextField()->isFirstResponder());
  EXPECT_TRUE(queued_.empty());

  window_->typeText("Is it raining");
  window_->pressReturn();
  settle();
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0].query["inputType"], "TEXT");
  EXPECT_EQ(screen_->containerView()->frame(), ui::Rect(0, 0, 320, 568));
}

// The tutorial comes first: with ZubTutorialShown unset or false one page is made with the flag
// false, even in the row where what's-new is on. After that a page appears only for an explicit
// true in ZubWhatsNewShowAtLaunch; unset counts as no.
TEST_F(ZubMainLayoutTest, LaunchPagesFollowThePreferences) {
  struct Case {
    std::optional<bool> tutorialShown;
    std::optional<bool> whatsNewAtLaunch;
    std::vector<bool> made;  // the what's-new flag of each page made
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {false}},
      {false, true, {false}},
      {true, std::nullopt, {}},
      {true, false, {}},
      {true, true, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.tutorialShown.value_or(-1) << "/" << c.whatsNewAtLaunch.value_or(-1));
    auto defaults = platform::Preferences::standard();
    // Both keys go first, so that a value written for the previous row cannot pass for one this
    // row leaves unset.
    defaults->removeObjectForKey("ZubTutorialShown");
    defaults->removeObjectForKey("ZubWhatsNewShowAtLaunch");
    if (c.tutorialShown) defaults->setBool(*c.tutorialShown, "ZubTutorialShown");
    if (c.whatsNewAtLaunch) defaults->setBool(*c.whatsNewAtLaunch, "ZubWhatsNewShowAtLaunch");
    tutorials_.clear();
    show();
    EXPECT_EQ(tutorials_, c.made);
    if (!c.made.empty()) {
      // The page has to be the topmost view and belong to the child controller that was added
      // last.
      EXPECT_EQ(screen_->view()->subviews().back(), screen_->childViewControllers().back()->view());
    }
    screen_->viewDidDisappear(false);
  }
}

// The style follows the flag at the moment it is asked for; the screen need not appear again in
// between.
TEST_F(ZubMainLayoutTest, TheStatusBarFollowsTheTutorial) {
  show();
  EXPECT_EQ(screen_->preferredStatusBarStyle(), ui::StatusBarStyle::Default);
  screen_->setIsShowingTutorial(true);
  EXPECT_EQ(screen_->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
}

}  // namespace
