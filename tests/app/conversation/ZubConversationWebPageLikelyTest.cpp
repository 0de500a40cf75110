// The conversation says a web page may open soon when a way to one comes into view: an answer
// with a web link in its text or in a list row that opens one; once per such answer, whether it
// arrived now or was kept from an earlier session, and never for other links.
#include <string>
#include <vector>

#include "app/conversation/ConversationTestSupport.h"

namespace conversationtest {
namespace {

// The handler only adds one to likely_, so the tests check how often the conversation spoke and
// not merely whether it did. A second announcement for the same answer would show as 2.
class ZubConversationWebPageLikelyTest : public ConversationFixture {
 protected:
  void SetUp() override {
    ConversationFixture::SetUp();
    // The base SetUp runs first because conversation_ must exist before a handler can be set on
    // it.
    conversation_->setWebPageLikelyHandler([this] { ++likely_; });
  }

  int likely_ = 0;
};

TEST_F(ZubConversationWebPageLikelyTest, OnlyAnAnswerWithAWebLinkMakesAPageLikely) {
  struct Case {
    const char* name;
    std::string html;
    int likely;
  };
  const std::vector<Case> cases = {
      {"https link", "See <a href=\"https://example.org/page\">the page</a>.", 1},
      {"http link", "See <a href=\"http://example.org/\">it</a>.", 1},
      {"upper-case scheme", "See <a href=\"HTTPS://example.org/\">it</a>.", 1},
      {"two web links", "<a href=\"https://a.example/\">a</a> <a href=\"https://b.example/\">b</a>",
       1},
      {"no link", "Just text.", 0},
      {"question link", "<a href=\"zub://query/ask?question=why\">Ask why</a>", 0},
      {"phone link", "<a href=\"tel:+15555550100\">Call</a>", 0},
      {"entity link", "<a href=\"obid:abc\">Entity</a>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one conversation. Zeroing the count and clearing the answers keeps a case
    // from inheriting the last one's result: "no link" expects 0 right after a case that ends at
    // 1.
    likely_ = 0;
    conversation_->clearConversation();
    apply([&](auto moc) { addAnswer(moc, c.name)->setDisplayAnswer(c.html); });
    show();
    EXPECT_EQ(likely_, c.likely);
    // Shown again, or measured again: nothing new.
    conversation_->contentViewForIndexPath({0, 0});
    // The count is not reset before this second pass, so a linked answer must stay at 1 and not
    // reach 2.
    table().reloadData();
    show();
    EXPECT_EQ(likely_, c.likely);
  }
}

TEST_F(ZubConversationWebPageLikelyTest, AListWhoseRowsOpenAWebPageMakesAPageLikely) {
  struct Case {
    const char* name;
    std::string templateName;
    std::vector<std::string> links;  // of the entities' titles, "" for none
    int likely;
  };
  // The command-call case has a web link in a title, as the first cases do, yet expects 0: the
  // template counts as well as the link.
  const std::vector<Case> cases = {
      {"a row with a web link", "answer", {"", "https://example.org/film"}, 1},
      {"rows with web links", "answer", {"https://a.example/", "http://b.example/"}, 1},
      {"rows without links", "answer", {"", ""}, 0},
      {"a row with a question link", "answer", {"zub://query/ask?question=why", ""}, 0},
      {"a command list, whose rows open nothing", "command-call", {"https://example.org/", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    likely_ = 0;
    conversation_->clearConversation();
    apply([&](auto moc) {
      // Asks for one entity per link, since the loop below indexes answerEntities() by position in
      // links.
      auto answer = addAnswer(moc, c.name, true, c.links.size());
      answer->setTemplate(c.templateName);
      for (size_t i = 0; i < c.links.size(); ++i) {
        // An empty entry leaves the title's link unset instead of storing an empty string as the
        // link.
        if (!c.links[i].empty()) answer->answerEntities()[i]->title()->setLink(c.links[i]);
      }
    });
    show();
    EXPECT_EQ(likely_, c.likely);
  }
}

TEST_F(ZubConversationWebPageLikelyTest, AnAnswerThatGainsAWebLinkWhileShownMakesAPageLikely) {
  std::shared_ptr<ZubAnswer> answer;
  apply([&](auto moc) { answer = addAnswer(moc, "where", false); });
  show();
  EXPECT_EQ(likely_, 0) << "still waiting";
  apply([&](auto moc) {
    // Looks the answer up by its id in this change's own context, rather than writing through the
    // pointer kept from the first change.
    auto mine = object<ZubAnswer>(moc, answer->objectID());
    mine->setReceived(nowSeconds());
    mine->setDisplayAnswer(std::string("At <a href=\"https://example.org/map\">the map</a>."));
  });
  show();
  EXPECT_EQ(likely_, 1);
}

TEST_F(ZubConversationWebPageLikelyTest, AnswersKeptFromAnEarlierSessionMakeAPageLikelyOnceShown) {
  save([&](auto moc) {
    addAnswer(moc, "old")
        ->setDisplayAnswer(std::string("See <a href=\"https://example.org/\">it</a>."));
  });
  show();
  // Stops here if the saved answer was not picked up, as the counts below would then say nothing
  // about announcing.
  ASSERT_EQ(conversation_->answers().size(), 1u);
  EXPECT_EQ(likely_, 1);
  table().reloadData();
  show();
  EXPECT_EQ(likely_, 1) << "once for the answer";
}

}  // namespace
}  // namespace conversationtest
