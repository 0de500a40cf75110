// The conversation's look, end to end: `zub --demo --headless` asks one question of every kind the
// stand-in answers, scrolls back through the conversation, and each screenshot is compared with
// its reference picture in tests/screens. After an intended change of the look, regenerate the
// references with scripts/update-screens and look at every picture before committing them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"

namespace {

constexpr int kScreenshots = 8;

TEST(ZubConversationScreensTest, EveryKindOfAnswerLooksAsItsReference) {
  testsupport::TempDir home;
  zubrun::ZubRunOptions options;
  options.environment = {{"ZUB_AUDIO_OUTPUT", "null"}};
  options.directory = home.path();
  auto run =
      zubrun::runZub(home.path().string(),
                     {"--demo", "--headless", "--script",
                      std::string(ZUB_SOURCE_DIR) + "/tests/scripts/conversation-kinds.zubscript"},
                     "", 180, options);
  ASSERT_EQ(run.status, 0) << testing::PrintToString(run.lines);
  int answers = 0;
  for (const std::string& line : run.lines) answers += line.rfind("A: ", 0) == 0 ? 1 : 0;
  ASSERT_GE(answers, 12) << "not every question was answered: "
                         << testing::PrintToString(run.lines);

  for (int i = 1; i <= kScreenshots; ++i) {
    zubrun::expectScreenMatchesReference(home.path(), "conversation-" + std::to_string(i) + ".png");
  }
}

// Runs `script` from tests/scripts and compares each of its screenshots with its reference.
void expectScriptScreensMatchReferences(const std::string& script,
                                        const std::vector<std::string>& screenshots) {
  SCOPED_TRACE(script);
  testsupport::TempDir home;
  zubrun::ZubRunOptions options;
  options.environment = {{"ZUB_AUDIO_OUTPUT", "null"}};
  options.directory = home.path();
  auto run = zubrun::runZub(home.path().string(),
                            {"--demo", "--headless", "--script",
                             std::string(ZUB_SOURCE_DIR) + "/tests/scripts/" + script},
                            "", 120, options);
  ASSERT_EQ(run.status, 0) << testing::PrintToString(run.lines);
  for (const std::string& name : screenshots) {
    zubrun::expectScreenMatchesReference(home.path(), name);
  }
}

// Lists and cards on their own, each the newest answer of the conversation, as a person sees it
// just after asking.
TEST(ZubConversationScreensTest, ListsAndCardsLookAsTheirReferences) {
  expectScriptScreensMatchReferences("list-answers.zubscript",
                                     {"list-with-images.png", "list-without-images.png"});
  expectScriptScreensMatchReferences("answer-cards.zubscript",
                                     {"card-time.png", "card-person.png", "card-place.png"});
}

// A question answered in other words, and the options screen.
TEST(ZubConversationScreensTest, ARewordedQuestionAndTheOptionsLookAsTheirReferences) {
  expectScriptScreensMatchReferences("reworded-and-options.zubscript",
                                     {"reworded-question.png", "options.png"});
}

}  // namespace
