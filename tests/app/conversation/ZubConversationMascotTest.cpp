/*
 * Checks the mascot in the conversation's title against the questions and answers in the store. A
 * waiting question raises a count and starts the thinking series, an answer or a timeout lowers
 * the count, some answers bring a yes or no reaction, and a timer makes the mascot blink in
 * between. Tests change the store, step the main run loop past the delays and read the count and
 * the running series; the last one draws the states and compares their pixels. The fixture begins
 * with a received answer, because a question that is alone in the conversation does not start the
 * thinking.
 */
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/conversation/ConversationTestSupport.h"
#include "app/main/ZubMascotAnimations.h"
#include "app/main/ZubNavigationBar.h"
#include "ui/HeadlessHost.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace conversationtest {
namespace {

using Animation = void (*)(const std::shared_ptr<ui::ImageView>&);

class ConversationMascotTest : public ConversationFixture {
 protected:
  void SetUp() override {
    ConversationFixture::SetUp();
    // The welcome answer, received, is the conversation's first.
    apply([&](auto moc) { addAnswer(moc, "welcome"); });
    show();
  }
  void TearDown() override {
    platform::RunLoop::main().runFor(1);  // delayed animations of the test
    ConversationFixture::TearDown();
  }

 public:  // for the steps of table-driven tests
  // A question the service has not answered yet.
  platform::ObjectID ask(const std::string& question, const std::string& templateName = "answer") {
    platform::ObjectID id;
    // Only the id leaves the store change; later changes look the answer up again in their own
    // context.
    apply([&](auto moc) {
      auto answer = addAnswer(moc, question, /*received=*/false);
      answer->setTemplate(templateName);
      id = answer->objectID();
    });
    return id;
  }
  // The answer arrives (received) or is changed while still waiting.
  void update(const platform::ObjectID& id, const std::string& templateName, bool received) {
    // With `received` false the answer keeps waiting and only its template changes, which must not
    // move the count.
    apply([&](auto moc) {
      auto answer = object<ZubAnswer>(moc, id);
      answer->setTemplate(templateName);
      if (received) answer->setReceived(nowSeconds());
    });
  }
  int64_t count() const { return conversation_->thinkingCount(); }
  ui::ImageView& mascot() { return *conversation_->mascotView(); }
  // Which series the mascot plays now, by its frame count, or "still".
  std::string playing() {
    // Asked first, because the frames alone do not tell whether the series is running.
    if (!mascot().isAnimating()) return "still";
    switch (mascot().animationImages().size()) {
      case 42:
        return "thinking";
      case 35:
        // Two series have 35 frames, so the first picture decides between them. This relies on
        // equal names giving equal images.
        return mascot().animationImages()[0] == ui::Image::named("zub_yes_f07") ? "yes" : "bored";
      case 41:
        return "no";
      case 2:
        return "blink";
      default:
        return "other";
    }
  }
  // Calls the controller's timeout method directly, so a test can choose the moment, even one that
  // is too early.
  void timeOut(const platform::ObjectID& id) {
    conversation_->waitingQuestionTimedOut(*object<ZubAnswer>(main_, id));
  }
};

TEST_F(ConversationMascotTest, TitleIsTheMascotButtonRestingOnItsStillPicture) {
  const auto& button = conversation_->mascotButton();
  ASSERT_TRUE(button);
  EXPECT_EQ(conversation_->navigationItem()->titleView(), button);
  EXPECT_EQ(button->frame(), ui::Rect(0, 0, 40, 40));
  EXPECT_FALSE(button->isUserInteractionEnabled());
  EXPECT_EQ(mascot().image(), ui::Image::named("icon_zub"));
  EXPECT_EQ(playing(), "still");
}

TEST_F(ConversationMascotTest, ThinkingCountFollowsQuestionsAndAnswers) {
  // Each step works on the state the one before left, so their order matters. The functions
  // capture nothing and get the test passed in, which is why the helpers above are public.
  struct Step {
    const char* what;
    std::function<void(ConversationMascotTest&, std::vector<platform::ObjectID>&)> run;
    int64_t count;
    const char* playing;
  };
  using Ids = std::vector<platform::ObjectID>;
  // The count runs 1, 1, 2, 2, 1, 0, 0. A waiting command adds nothing, but its answer subtracts
  // one, so the last answer finds 0 and must not make it -1. The thinking stops at the first
  // answer, although another question still waits and the count is 1.
  const Step steps[] = {
      {"a question waits", [](auto& t, Ids& ids) { ids.push_back(t.ask("q1")); }, 1, "thinking"},
      {"a command waits",
       [](auto& t, Ids& ids) { ids.push_back(t.ask("lights", "command-lights")); }, 1, "thinking"},
      {"a second question waits", [](auto& t, Ids& ids) { ids.push_back(t.ask("q2")); }, 2,
       "thinking"},
      {"an update of a waiting question", [](auto& t, Ids& ids) { t.update(ids[0], "x", false); },
       2, "thinking"},
      {"the first is answered", [](auto& t, Ids& ids) { t.update(ids[0], "answer", true); }, 1,
       "still"},
      {"the command is answered (counts down too)",
       [](auto& t, Ids& ids) { t.update(ids[1], "command-lights", true); }, 0, "still"},
      {"the second is answered: never below 0",
       [](auto& t, Ids& ids) { t.update(ids[2], "answer", true); }, 0, "still"},
  };
  // Filled in the order of asking: 0 is the first question, 1 the command, 2 the second question.
  Ids ids;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.run(*this, ids);
    EXPECT_EQ(count(), step.count);
    EXPECT_EQ(playing(), step.playing);
  }
}

TEST_F(ConversationMascotTest, OnlyAnswerWaitingDoesNotThink) {
  // The welcome answer has to go from both the conversation and the store, or the new question
  // would not be the only one.
  conversation_->clearConversation();
  apply([&](auto moc) {
    for (const auto& answer : all<ZubAnswer>(moc)) moc->deleteObject(answer);
  });
  ask("first ever");
  EXPECT_EQ(conversation_->answers().size(), 1u);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(playing(), "still");
}

TEST_F(ConversationMascotTest, YesOrNoFollowsTheirAnswerAfterAFifthOfASecond) {
  struct Case {
    const char* templateName;
    const char* reaction;
  };
  // Both cases use the same conversation, so the first must end with a count of 0 and a still
  // mascot.
  for (const Case& c : {Case{"true", "yes"}, Case{"false", "no"}}) {
    SCOPED_TRACE(c.templateName);
    auto id = ask("is it?");
    update(id, c.templateName, true);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(playing(), "thinking");  // not stopped: replaced
    // 0.19 and then 0.02 seconds bracket the delay: the reaction is not there at 0.19 and has
    // replaced the thinking at 0.21.
    platform::RunLoop::main().runFor(0.19);
    EXPECT_EQ(playing(), "thinking");
    platform::RunLoop::main().runFor(0.02);
    EXPECT_EQ(playing(), c.reaction);
    // Long enough for the reaction to play out; it stops by itself and does not return to
    // thinking.
    platform::RunLoop::main().runFor(2);
    EXPECT_EQ(playing(), "still");
  }
}

TEST_F(ConversationMascotTest, TimedOutQuestionsBoreTheMascotWhenTheLastOneGoes) {
  auto first = ask("slow one");
  // Sets the two questions a second apart, so they do not share the time they were sent.
  platform::RunLoop::main().runFor(1);
  auto second = ask("slow two");
  ASSERT_EQ(count(), 2);

  timeOut(second);  // sent just now: not past its failure time
  EXPECT_EQ(count(), 2);
  // Now both are past their failure time. Giving up the first leaves one waiting and the thinking
  // goes on; only the step from 1 to 0 brings the bored series.
  platform::RunLoop::main().runFor(ZubAnswer::failureTime() + 0.5);

  timeOut(first);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(playing(), "thinking");
  timeOut(second);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(playing(), "bored");
  timeOut(second);  // the count stays at 0
  EXPECT_EQ(count(), 0);

  // An answered question is never given up.
  auto third = ask("answered late");
  platform::RunLoop::main().runFor(ZubAnswer::failureTime() + 0.5);
  // Received after its failure time had passed, yet being received is enough for the timeout to
  // leave it alone.
  update(third, "answer", true);
  timeOut(third);
  EXPECT_EQ(count(), 0);
}

TEST_F(ConversationMascotTest, BlinksOnItsOneShotTimerButNeverDuringThinking) {
  // This pointer keeps the fired timer at hand, so it can be told from its successor below.
  auto timer = conversation_->blinkTimer();
  ASSERT_TRUE(timer);
  EXPECT_FALSE(timer->repeats());
  EXPECT_DOUBLE_EQ(timer->tolerance(), ZubConversationViewController::kBlinkTolerance);
  EXPECT_GE(timer->interval(), 20);
  EXPECT_LE(timer->interval(), 39);
  EXPECT_EQ(playing(), "still");  // the first call, when the view loaded, did not blink

  platform::RunLoop::main().runFor(timer->interval());
  EXPECT_EQ(playing(), "blink");
  EXPECT_FALSE(timer->isValid());
  // As the timer does not repeat, its firing has to set up a new one, or the mascot would blink
  // only once.
  auto next = conversation_->blinkTimer();
  ASSERT_NE(next, timer);
  EXPECT_TRUE(next->isValid());
  platform::RunLoop::main().runFor(0.5);
  EXPECT_EQ(playing(), "still");

  ask("q");
  // Half a second of this interval has already passed, so the loop runs beyond the firing. The
  // series is still thinking, so that blink was left out.
  platform::RunLoop::main().runFor(next->interval());
  EXPECT_EQ(playing(), "thinking");
}

TEST_F(ConversationMascotTest, TimersAndDelayedReactionsEndWithTheConversation) {
  auto id = ask("is it?");
  // The yes reaction is now due in a fifth of a second; the loop is not run before the
  // conversation is gone.
  update(id, "true", true);
  std::weak_ptr<platform::Timer> timer = conversation_->blinkTimer();
  std::weak_ptr<ZubConversationViewController> weak = conversation_;
  // Keeps the picture view alive without its controller, so that a late animation would be
  // noticed.
  auto mascotView = conversation_->mascotView();
  conversation_->navigationItem()->setTitleView(nullptr);
  conversation_.reset();
  EXPECT_TRUE(weak.expired());
  // The timer may still exist if something else holds it, but then it must be invalid.
  auto stillTimer = timer.lock();
  EXPECT_TRUE(!stillTimer || !stillTimer->isValid());
  // The thinking series is still on, since the yes never replaced it. Once stopped, anything that
  // plays later was started by a leftover timer or delay.
  mascotView->stopAnimating();
  // Covers both the delayed yes and the longest blink interval of 39 seconds.
  platform::RunLoop::main().runFor(60);
  EXPECT_FALSE(mascotView->isAnimating());  // no yes, no blink
}

// Draws the title in each of the mascot's states. Set ZUB_SCREENSHOT_DIR to keep the pictures.
TEST_F(ConversationMascotTest, TitleShowsEachStateOfTheMascot) {
  const char* screenshots = std::getenv("ZUB_SCREENSHOT_DIR");
  if (screenshots) {
    ui::TextMeasurer::setCurrent(nullptr);
    conversation_->clearConversation();  // rows measured again with the real fonts
  }
  auto navigation = std::make_shared<ui::NavigationController>(
      ui::NavigationController::navigationBarClass<ZubNavigationBar>());
  auto window = showInWindow(navigation);
  ui::HeadlessHost host(window);
  conversation_->viewWillAppear(false);
  host.advance(0.5);
  window->snapshot();

  ui::Rect title = conversation_->mascotButton()->convertRectToView(
      conversation_->mascotButton()->bounds(), window.get());
  EXPECT_NEAR(title.midX(), 160, 0.5) << title.origin.x << "," << title.origin.y << " "
                                      << title.size.width << "x" << title.size.height;
  struct State {
    const char* name;
    // A null function leaves the mascot on its still picture.
    Animation start;  // nothing: resting
    double at;        // seconds into the animation
  };
  const State states[] = {
      {"resting", nullptr, 0},
      {"blinking", &ZubMascotAnimations::setZubTimePassingAnimation, 0.05},
      {"thinking", &ZubMascotAnimations::setZubThinkingAnimation, 0.5},
      {"yes", &ZubMascotAnimations::setZubYesAnimation, 0.4},
      {"no", &ZubMascotAnimations::setZubNoAnimation, 0.3},
      {"bored", &ZubMascotAnimations::setZubBoredAnimation, 0.6},
  };
  // Equal pictures count once in a set: if two of the six states looked alike, five entries would
  // remain.
  std::set<std::vector<uint32_t>> titles;
  for (const auto& state : states) {
    SCOPED_TRACE(state.name);
    // Ends the series of the previous state, so the resting state is really still and the others
    // start from their beginning.
    mascot().stopAnimating();
    if (state.start) state.start(conversation_->mascotView());
    host.advance(state.at);
    auto picture = window->snapshot();
    std::vector<uint32_t> pixels;
    // The title is measured in points and the picture has two pixels to the point, so the 40 point
    // button covers 80 by 80 pixels.
    for (int y = int(title.minY() * 2); y < int(title.maxY() * 2); ++y) {
      for (int x = int(title.minX() * 2); x < int(title.maxX() * 2); ++x) {
        pixels.push_back(picture->pixelAt(x, y));
      }
    }
    titles.insert(pixels);
    if (screenshots) {
      auto path =
          std::filesystem::path(screenshots) / (std::string("mascot-") + state.name + ".png");
      EXPECT_FALSE(host.screenshot(path));
    }
  }
  EXPECT_EQ(titles.size(), std::size(states));  // every state looks different in the title
  mascot().stopAnimating();
  // Puts back the fixed measurer removed above, because the current measurer is shared beyond this
  // test.
  if (screenshots) ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
}

}  // namespace
}  // namespace conversationtest
