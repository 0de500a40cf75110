/*
 * Takes unanswered questions through virtual time and checks the text shown, the number of waiting
 * timers, the thinking count and the time-outs reported. Questions are stored with a chosen age,
 * the table is laid out, and the main loop is then run to let timers fire. The welcome answer
 * takes section 0, so the first question is section 1. A fired timer shows as a different content
 * view in the same section, which is why tests keep the earlier view and compare pointers.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubAnswerContentView.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"

namespace conversationtest {
namespace {

// The waiting text may be any member of its family, so tests check membership instead of one fixed
// string. The size is a parameter because families may differ in length.
template <size_t N>
bool oneOf(const std::string& text, const std::array<std::string, N>& family) {
  return std::find(family.begin(), family.end(), text) != family.end();
}

// Questions waiting for their answer in a conversation that starts with a received welcome
// answer. The question client's time-out reports are recorded.
class ZubWaitingTextTest : public ConversationFixture {
 protected:
  void SetUp() override {
    ConversationFixture::SetUp();
    // The handler is in place before the first layout, so a report made as early as that would be
    // recorded too.
    conversation_->setQueryTimedOutHandler(
        [this](const std::string& requestID) { timedOut_.push_back(requestID); });
    apply([&](auto moc) { addAnswer(moc, "welcome"); });
    show();
  }

  // A question sent `age` seconds ago, not answered; its section is shown.
  platform::ObjectID ask(double age) {
    // Only the ID leaves the lambda; tests use it to find the same record in whichever context
    // they need.
    platform::ObjectID id;
    apply([&](auto moc) {
      auto answer = addAnswer(moc, "Who wrote Hamlet?", /*received=*/false);
      // Backdating gives the question its age without running the loop: with 30 it is past the
      // failure time at its first layout.
      answer->setSent(nowSeconds() - age);
      id = answer->objectID();
    });
    show();
    return id;
  }
  std::shared_ptr<ZubAnswerContentView> content(size_t section) {
    return conversation_->contentViewForIndexPath({section, 0});
  }
  std::string text(size_t section) {
    auto view = content(section);
    // A view without text gives an empty string, so a comparison fails instead of reading a
    // missing element.
    return view->textViews().empty() ? "" : view->textViews()[0]->styledText().string();
  }
  // Runs the main loop for `seconds` of virtual time, then lays the table out.
  void wait(double seconds) {
    platform::RunLoop::main().runFor(seconds);
    show();
  }

  // Request IDs in the order reported, duplicates kept, so the size reveals a time-out reported
  // twice.
  std::vector<std::string> timedOut_;
};

TEST_F(ZubWaitingTextTest, WaitingTextAdvancesUntilTheFailureTextThenReportsTheTimeOnce) {
  // Comes before the question is asked, since time-outs met during the first load are not
  // reported.
  conversation_->viewWillAppear(false);
  platform::ObjectID id = ask(3);
  std::string requestID = *object<ZubAnswer>(main_, id)->requestID();
  auto first = content(1);
  EXPECT_TRUE(first->showsWaitingText());
  // Loading content, for a scripted run, while the answer is on its way; a received one is not.
  EXPECT_TRUE(first->isLoadingContent());
  EXPECT_FALSE(content(0)->isLoadingContent());
  EXPECT_TRUE(oneOf(text(1), ZubAnswer::thinkingMidTextArray())) << text(1);
  EXPECT_EQ(conversation_->waitingTimerCount(), 1u);
  EXPECT_EQ(conversation_->thinkingCount(), 1);

  // The question was 3 s old, so this reaches 6.9 s, just short of the change at 7 s. The same
  // view must still be there.
  wait(3.9);
  EXPECT_EQ(content(1), first) << "the timer fired early";

  wait(0.1);  // 7 s after sending
  EXPECT_NE(content(1), first);
  EXPECT_TRUE(oneOf(text(1), ZubAnswer::thinkingOldTextArray())) << text(1);
  EXPECT_EQ(conversation_->waitingTimerCount(), 1u);
  EXPECT_TRUE(timedOut_.empty());
  EXPECT_EQ(conversation_->thinkingCount(), 1);

  wait(14);  // 21 s: past the failure time
  EXPECT_EQ(text(1), ZubAnswer::failureText());
  EXPECT_FALSE(content(1)->isLoadingContent()) << "nothing more is awaited";
  EXPECT_EQ(conversation_->waitingTimerCount(), 0u);
  EXPECT_EQ(timedOut_, std::vector<std::string>{requestID});
  EXPECT_EQ(conversation_->thinkingCount(), 0) << "the mascot gave up on it";

  // Far beyond the failure time, a timer left running would show up as a second report.
  wait(60);
  EXPECT_EQ(text(1), ZubAnswer::failureText());
  EXPECT_EQ(timedOut_.size(), 1u) << "the failure text is final: no more timers, no reports";
}

TEST_F(ZubWaitingTextTest, TimeOutIsReportedOnlyOnceTheFirstScrollIsDone) {
  platform::ObjectID id = ask(30);
  EXPECT_EQ(text(1), ZubAnswer::failureText());
  EXPECT_EQ(conversation_->waitingTimerCount(), 0u);
  EXPECT_TRUE(timedOut_.empty()) << "reported during the first load";

  // Once the view has appeared, dropping the containers makes the next layout build a new one for
  // the same expired question, and that one reports.
  conversation_->viewWillAppear(false);
  conversation_->clearConversation();
  show();
  EXPECT_EQ(text(1), ZubAnswer::failureText());
  EXPECT_EQ(timedOut_, std::vector<std::string>{*object<ZubAnswer>(main_, id)->requestID()});
}

TEST_F(ZubWaitingTextTest, TheServicesTimeOutTextIsRenderedAsItsAnswersAre) {
  auto preferences = platform::Preferences::standard();
  // Markup is removed and entities are decoded, yet `&lt;later&gt;` must stay visible as `<later>`
  // and not vanish as a tag. With nothing configured, the localized text is used.
  struct Case {
    std::optional<std::string> configured;
    std::string shown;
  } cases[] = {
      {"Gave up &amp; went <b>home</b>.", "Gave up & went home."},
      {"Try &lt;later&gt;", "Try <later>"},
      {std::nullopt, platform::StringTable::localizedString("TIMEOUT_TEXT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured.value_or("none"));
    if (c.configured) {
      preferences->setObject(*c.configured, "kZub_Timeout_Text");
    } else {
      preferences->removeObjectForKey("kZub_Timeout_Text");
    }
    ask(30);
    // Each round adds a question, so the newest is in the last section, not always in section 1.
    EXPECT_EQ(text(conversation_->answers().size() - 1), c.shown);
  }
  // The standard preferences outlive this test, so the key is removed for those that follow.
  preferences->removeObjectForKey("kZub_Timeout_Text");
}

TEST_F(ZubWaitingTextTest, QueuedQuestionIsReadAgainEveryHalfSecond) {
  apply([&](auto moc) {
    auto answer = addAnswer(moc, "Queued?", /*received=*/false);
    answer->setSent(std::nullopt);
    answer->setQueued(nowSeconds());
  });
  show();
  // Holding the views keeps them alive, so a new one cannot get an old one's address and be
  // mistaken for it.
  std::vector<std::shared_ptr<ZubAnswerContentView>> seen{content(1)};
  for (int i = 0; i < 3; ++i) {
    wait(0.5);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), content(1)), 0) << "step " << i;
    seen.push_back(content(1));
    // Each firing must leave a single follow-up timer; timers that piled up would raise this
    // count.
    EXPECT_EQ(conversation_->waitingTimerCount(), 1u);
  }
  EXPECT_TRUE(timedOut_.empty());
}

TEST_F(ZubWaitingTextTest, TimerOfAnAnswerAnsweredMeanwhileDoesNothing) {
  struct Case {
    const char* how;
    bool throughTheStore;
  };
  const Case cases[] = {{"answered in the main context", false},
                        {"answered through a store update", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    conversation_->clearConversation();
    show();
    platform::ObjectID id = ask(3);
    size_t section = conversation_->answers().size() - 1;
    if (c.throughTheStore) {
      apply([&](auto moc) {
        auto answer = object<ZubAnswer>(moc, id);
        answer->setReceived(nowSeconds());
        answer->setDisplayAnswer(std::string("Shakespeare."));
      });
      show();
    } else {
      // Changed directly and without a new layout, so the waiting container and its timer are
      // still there when the loop runs.
      object<ZubAnswer>(main_, id)->setDisplayAnswer(std::string("Shakespeare."));
    }
    // Taken after the answer arrived, so a container replaced by the store update itself is not
    // blamed on the timer.
    auto before = content(section);
    int64_t thinking = conversation_->thinkingCount();

    // The question would be 33 s old by now, so a timer that ignored the answer would have had
    // time to give up on it.
    wait(30);
    EXPECT_EQ(content(section), before) << "the container was dropped";
    EXPECT_EQ(conversation_->thinkingCount(), thinking);
    EXPECT_TRUE(timedOut_.empty());
  }
}

TEST_F(ZubWaitingTextTest, TimerFiringAfterTheControllerIsGoneDoesNothing) {
  ask(3);
  // The content view and the table are held on purpose: they outlive the controller, so the timer
  // fires with its view still there. The weak pointer then proves that neither keeps the
  // controller alive.
  auto waiting = content(1);
  auto table = conversation_->tableView();
  std::weak_ptr<ZubConversationViewController> gone = conversation_;
  conversation_.reset();
  ASSERT_TRUE(gone.expired());

  // The loop is run directly because `wait` would also lay out the conversation, which no longer
  // exists.
  platform::RunLoop::main().runFor(30);
  EXPECT_TRUE(waiting->showsWaitingText());
  EXPECT_TRUE(timedOut_.empty());
}

TEST_F(ZubWaitingTextTest, TimerOfADroppedContainerDoesNothing) {
  ask(3);
  auto old = content(1);
  // A new container for the same answer (as after an update that leaves it waiting).
  conversation_->clearConversation();
  show();
  auto current = content(1);
  ASSERT_NE(current, old);
  // Two containers have been made for this question, but only the current one's timer may count.
  EXPECT_EQ(conversation_->waitingTimerCount(), 1u);

  // Brings the question from 3 s to 7 s, when its text is due to change.
  wait(4);
  EXPECT_NE(content(1), current) << "the current container's own timer fired";
  EXPECT_EQ(conversation_->waitingTimerCount(), 1u);
}

}  // namespace
}  // namespace conversationtest
