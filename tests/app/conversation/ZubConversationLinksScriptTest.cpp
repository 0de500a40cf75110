// End to end: `zub --demo --headless` runs the links script against the stand-in services: a tap
// on a by-the-way button asks its question, a tap on a rating button sends the rating, which the
// stand-in accepts, so the rating's question follows, and a tap on a question puts it back into
// the query field, from where its return key sends it again.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"

namespace {

TEST(ZubConversationLinksScriptTest, ByTheWayRatingAndQuestionTapsAskWhatTheyShould) {
  testsupport::TempDir home;
  zubrun::ZubRunOptions options;
  options.environment = {{"ZUB_AUDIO_OUTPUT", "null"}};
  options.directory = home.path();
  auto run =
      zubrun::runZub(home.path().string(),
                     {"--demo", "--headless", "--script",
                      std::string(ZUB_SOURCE_DIR) + "/tests/scripts/conversation-links.zubscript"},
                     "", 120, options);
  ASSERT_EQ(run.status, 0) << testing::PrintToString(run.lines);
  std::vector<std::string> questions;
  for (const std::string& line : run.lines) {
    if (line.rfind("Q: ", 0) == 0) questions.push_back(line.substr(3));
  }
  EXPECT_EQ(questions, (std::vector<std::string>{"How high is the Eiffel Tower?", "Tell me a joke",
                                                 "who is Ada Lovelace", "That was a bad answer.",
                                                 "How high is the Eiffel Tower?"}));
}

}  // namespace
