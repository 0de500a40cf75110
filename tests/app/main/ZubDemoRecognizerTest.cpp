// The demo's choice of speech recognizer, as `zub --demo` makes it. What pocketsphinx hears in
// the demo's own recording is tested in process (PocketsphinxRecognizerTest), and the spoken path
// through Zub with the fixed recognizer (ZubScreenEndToEndTest).
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"

namespace {

// A recognizer that was asked for and cannot be made stops the demo before it starts.
TEST(ZubDemoRecognizerTest, TheDemoRefusesARecognizerItCannotMake) {
  testsupport::TempDir home;
  const std::pair<const char*, const char*> cases[] = {
      {"whisper", ""},
      {"pocketsphinx", "/nonexistent/pocketsphinx/model"},
  };
  for (const auto& [recognizer, model] : cases) {
    SCOPED_TRACE(recognizer);
    zubrun::ZubRunOptions options;
    options.environment = {{"ZUB_STANDIN_RECOGNIZER", recognizer}, {"ZUB_AUDIO_OUTPUT", "null"}};
    if (*model) options.environment.emplace_back("ZUB_POCKETSPHINX_MODEL", model);
    options.directory = home.path();
    auto run = zubrun::runZub(home.path().string(), {"--demo", "--headless"}, "", 60, options);
    EXPECT_EQ(run.status, 1) << testing::PrintToString(run.lines);
  }
}

}  // namespace
