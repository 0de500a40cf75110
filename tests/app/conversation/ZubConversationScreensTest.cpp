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

// Lists and cards on their own, each the newest answer of the conversation, as a person sees it
// just after asking.
TEST(ZubConversationScreensTest, ListsAndCardsLookAsTheirReferences) {
  struct Case {
    const char* script;
    std::vector<std::string> screenshots;
  } cases[] = {
      {"list-answers.zubscript", {"list-with-images.png", "list-without-images.png"}},
      {"answer-cards.zubscript", {"card-time.png", "card-person.png", "card-place.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    testsupport::TempDir home;
    zubrun::ZubRunOptions options;
    options.environment = {{"ZUB_AUDIO_OUTPUT", "null"}};
    options.directory = home.path();
    auto run = zubrun::runZub(home.path().string(),
                              {"--demo", "--headless", "--script",
                               std::string(ZUB_SOURCE_DIR) + "/tests/scripts/" + c.script},
                              "", 120, options);
    ASSERT_EQ(run.status, 0) << testing::PrintToString(run.lines);
    for (const std::string& name : c.screenshots) {
      zubrun::expectScreenMatchesReference(home.path(), name);
    }
  }
}

}  // namespace
