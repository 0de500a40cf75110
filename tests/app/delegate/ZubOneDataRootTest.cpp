// Two Zubs never run on one data root: the first holds it for its whole life; a second one hands
// over its URL (or, without one, brings the first to the front) and leaves, and a scripted run on
// a root in use leaves at once without touching the store.
#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"

namespace {

TEST(ZubOneDataRootTest, ASecondZubHandsOverOrLeavesAndNeverOpensTheStore) {
  testsupport::TempDir home;
  const std::vector<std::pair<std::string, std::string>> quiet = {{"ZUB_AUDIO_OUTPUT", "null"}};
  zubrun::ZubProcess first(
      home.path().string(),
      {"--demo", "--headless", "zub://query/ask?question=How+tall+is+the+Eiffel+Tower%3F"}, quiet);
  ASSERT_TRUE(first.waitForLine("A: The Eiffel Tower is", 60))
      << testing::PrintToString(first.lines);

  // A script that would clear the conversation, on the same root: refused before it starts.
  const auto script = home.path() / "clear.zubscript";
  std::ofstream(script) << "type __nxjhrjlqjnndquvhq__\nreturn\nwait 1\n";
  zubrun::ZubRunOptions options;
  options.environment = quiet;
  auto scripted = zubrun::runZub(
      home.path().string(), {"--demo", "--headless", "--script", script.string()}, "", 60, options);
  EXPECT_EQ(scripted.status, 1) << testing::PrintToString(scripted.lines);
  EXPECT_TRUE(scripted.lines.empty()) << testing::PrintToString(scripted.lines);

  // A second zub with a URL hands it over and leaves; the first asks it.
  auto second =
      zubrun::runZub(home.path().string(), {"zub://query/ask?question=Tell+me+a+joke"}, "", 60);
  EXPECT_EQ(second.status, 0) << testing::PrintToString(second.lines);
  EXPECT_TRUE(first.waitForLine("Q: Tell me a joke", 30)) << testing::PrintToString(first.lines);

  // Without a URL it brings the first one to the front and leaves; nothing is asked.
  auto third = zubrun::runZub(home.path().string(), {"--headless"}, "", 60);
  EXPECT_EQ(third.status, 0) << testing::PrintToString(third.lines);

  // The store still holds the whole conversation: the script cleared nothing.
  EXPECT_EQ(first.stop(SIGTERM), 0);
  std::vector<std::string> asked;
  for (const auto& answer : zubrun::storedAnswers(home.path())) {
    asked.push_back(answer->inputText().value_or(""));
  }
  EXPECT_NE(std::find(asked.begin(), asked.end(), "How tall is the Eiffel Tower?"), asked.end())
      << testing::PrintToString(asked);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "Tell me a joke"), asked.end())
      << testing::PrintToString(asked);
}

}  // namespace
