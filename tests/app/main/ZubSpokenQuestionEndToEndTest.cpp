// A spoken question end to end: `zub --demo --headless` hears a recording of a question through
// ZUB_AUDIO_INPUT, streams it to the in-process stand-in speech service, which recognises it with
// pocketsphinx, and the stand-in answer service answers what was heard. The answered screen is
// compared with its reference picture in tests/screens; after an intended change of the look,
// run this test with ZUB_UPDATE_SCREENS=1 and look at the picture before committing it.
//
// The recording is the one scripts/demo streams by default, so that the first spoken question a
// new user hears in the demo is one this test has seen answered: "How tall is the Eiffel Tower?"
// (tests/fixtures/speech/how-tall-is-the-eiffel-tower.wav) spoken by flite's rms voice, at 16 kHz
// mono 16-bit, after 0.3 s of silence.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"

namespace {

const char* const kReference = "spoken-question-answered.png";

// The recording scripts/demo streams when it is given none (its line `wav="..."`), from the
// source tree's top.
std::string demoDefaultRecording() {
  std::ifstream demo(std::string(ZUB_SOURCE_DIR) + "/scripts/demo");
  const std::string prefix = "wav=\"";
  for (std::string line; std::getline(demo, line);) {
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 1 && line.back() == '"') {
      return line.substr(prefix.size(), line.size() - prefix.size() - 1);
    }
  }
  return "";
}

TEST(ZubSpokenQuestionEndToEndTest, WhatPocketsphinxHeardIsAskedAndAnswered) {
  testsupport::TempDir home;
  const std::string recording = demoDefaultRecording();
  ASSERT_FALSE(recording.empty()) << "scripts/demo names no default recording";
  zubrun::ZubRunOptions options;
  options.environment = {{"ZUB_STANDIN_RECOGNIZER", "pocketsphinx"},
                         {"ZUB_AUDIO_INPUT", std::string(ZUB_SOURCE_DIR) + "/" + recording},
                         {"ZUB_AUDIO_OUTPUT", "null"}};
  options.directory = home.path();
  auto run =
      zubrun::runZub(home.path().string(),
                     {"--demo", "--headless", "--script",
                      std::string(ZUB_SOURCE_DIR) + "/tests/scripts/spoken-question.zubscript"},
                     "", 120, options);
  ASSERT_EQ(run.status, 0) << testing::PrintToString(run.lines);
  // The question is pocketsphinx's text as it gives it: lower case, no punctuation.
  auto question = std::find(run.lines.begin(), run.lines.end(), "Q: how tall is the eiffel tower");
  ASSERT_NE(question, run.lines.end()) << testing::PrintToString(run.lines);
  EXPECT_NE(std::find(question, run.lines.end(), "A: The Eiffel Tower is 330 metres tall."),
            run.lines.end())
      << testing::PrintToString(run.lines);

  // The script names its picture "spoken-answered.png"; the reference has a longer name.
  std::filesystem::rename(home.path() / "spoken-answered.png", home.path() / kReference);
  zubrun::expectScreenMatchesReference(home.path(), kReference);
}

// A recognizer that was asked for and cannot be made stops the demo before it starts.
TEST(ZubSpokenQuestionEndToEndTest, TheDemoRefusesARecognizerItCannotMake) {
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
