// `zub --demo` end to end: a question given as a "zub" URL on the command line is answered by the
// in-process stand-in services, written to standard output and kept in the answer store.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "support/TempDir.h"

namespace {

using zubrun::runZub;
using zubrun::ZubRun;

TEST(ZubDemoEndToEndTest, AQuestionURLIsAnsweredOnStandardOutputAndInTheStore) {
  // A home of its own gives the run a new store, so the answers found later come from this run
  // alone.
  testsupport::TempDir home;
  // The question is encoded in the URL: each "+" stands for a space and "%3F" for the question
  // mark, as the first output line expected below shows.
  ZubRun run = runZub(home.path().string(),
                      {"--demo", "--headless", "--quit-after", "120",
                       "zub://query/ask?question=How+tall+is+the+Eiffel+Tower%3F"},
                      "A: ", 120);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"Q: How tall is the Eiffel Tower?",
                                                 "A: The Eiffel Tower is 330 metres tall."}));

  std::shared_ptr<ZubAnswer> asked;
  bool welcome = false;
  // The store holds the welcome as well as the answer. The test cannot know the id the program
  // gave the question, so it finds the answer by its text.
  for (const auto& answer : zubrun::storedAnswers(home.path())) {
    welcome |= answer->requestID() == "welcomerequest";
    if (answer->inputText() == "How tall is the Eiffel Tower?") asked = answer;
  }
  EXPECT_TRUE(welcome);
  ASSERT_TRUE(asked);
  EXPECT_TRUE(asked->sent());
  EXPECT_TRUE(asked->received());
  EXPECT_EQ(asked->template_(), "answer");
  EXPECT_EQ(asked->speechText(), "The Eiffel Tower is 330 metres tall.");
}

TEST(ZubDemoEndToEndTest, BadCommandLinesAreRefusedWithTheUsage) {
  testsupport::TempDir home;
  // Status 2 marks a command line that was refused; asking for help is no error and gives 0.
  EXPECT_EQ(runZub(home.path().string(), {"--quit-after"}, "", 60).status, 2);
  EXPECT_EQ(runZub(home.path().string(), {"--no-such-flag"}, "", 60).status, 2);
  ZubRun help = runZub(home.path().string(), {"--help"}, "", 60);
  EXPECT_EQ(help.status, 0);
  ASSERT_FALSE(help.lines.empty());
  // Searching backwards from position 0 can only match at the start, so this tests how the line
  // begins.
  EXPECT_EQ(help.lines[0].rfind("usage: zub", 0), 0u);
}

}  // namespace
