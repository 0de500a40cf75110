// The tutorial end to end: a first launch of `zub --demo --headless` with a fresh data root opens
// the tutorial; tests/scripts/tutorial.zubscript swipes through its pages, pulls the thanks
// page's ribbon to the help categories and asks one of their questions, which the stand-in
// answers. On the way the tutorial marks itself shown, and each page looks as its reference
// picture in tests/screens. After an intended change of the look, regenerate the references with
// scripts/update-screens and look at every picture before committing them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"

namespace {

// The pages whose look does not depend on which what's-new text arrived first.
const char* const kComparedShots[] = {"tutorial-welcome.png",    "tutorial-language.png",
                                      "tutorial-audio.png",      "tutorial-thanks.png",
                                      "tutorial-categories.png", "tutorial-questions.png"};

TEST(ZubTutorialScriptTest, AFirstLaunchSwipesThroughTheTutorialToAHelpQuestion) {
  testsupport::TempDir home;
  zubrun::ZubRunOptions options;
  options.environment = {{"ZUB_AUDIO_OUTPUT", "null"}};
  options.directory = home.path();
  options.firstLaunch = true;
  auto run = zubrun::runZub(home.path().string(),
                            {"--demo", "--headless", "--script",
                             std::string(ZUB_SOURCE_DIR) + "/tests/scripts/tutorial.zubscript"},
                            "", 120, options);
  ASSERT_EQ(run.status, 0) << testing::PrintToString(run.lines);
  std::vector<std::string> questions;
  int answers = 0;
  for (const std::string& line : run.lines) {
    if (line.rfind("Q: ", 0) == 0) questions.push_back(line.substr(3));
    answers += line.rfind("A: ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(questions, std::vector<std::string>{"How tall is the Eiffel Tower?"});
  EXPECT_EQ(answers, 1);
  std::ifstream preferences(home.path() / "library" / "Preferences" / "zub.json");
  std::stringstream text;
  text << preferences.rdbuf();
  EXPECT_NE(text.str().find("\"ZubTutorialShown\":true"), std::string::npos) << text.str();

  for (const char* name : kComparedShots) zubrun::expectScreenMatchesReference(home.path(), name);
}

}  // namespace
