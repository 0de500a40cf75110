// The example scripts do what their first lines say when run from a scratch folder as those lines
// show, with a fresh data folder: a first launch, whose tutorial covers the main screen.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"

namespace {

TEST(ZubExampleScriptsFirstLaunchTest, EachRunsThroughOnAFirstLaunch) {
  const std::string speech =
      std::string(ZUB_SOURCE_DIR) + "/tests/fixtures/speech/how-tall-is-the-eiffel-tower.wav";
  struct Case {
    const char* script;
    std::vector<std::pair<std::string, std::string>> environment;
    const char* question;  // a question its transcript shows
  };
  const Case cases[] = {
      {"typed-question", {}, "Q: How tall is the Eiffel Tower?"},
      {"spoken-question",
       {{"ZUB_STANDIN_RECOGNIZER", "fixed"}, {"ZUB_AUDIO_INPUT", speech}},
       "Q: hello"},
      {"list-answers", {}, "Q: What films did Ridley Scott direct?"},
      {"place-card-map", {{"ZUB_LOCATION", "51.5074,-0.0880"}}, "Q: Coffee shops near me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    testsupport::TempDir folder;
    zubrun::ZubRunOptions options;
    options.firstLaunch = true;
    options.directory = folder.path();
    options.environment = c.environment;
    options.environment.emplace_back("ZUB_AUDIO_OUTPUT", "null");
    auto run =
        zubrun::runZub((folder.path() / "home").string(),
                       {"--demo", "--headless", "--script",
                        std::string(ZUB_SOURCE_DIR) + "/tests/scripts/" + c.script + ".zubscript"},
                       "", 300, options);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run.lines);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), c.question), run.lines.end())
        << testing::PrintToString(run.lines);
  }
}

}  // namespace
