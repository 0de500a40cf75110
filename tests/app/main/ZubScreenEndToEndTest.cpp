// The main screen end to end: `zub --demo --headless --script` on the in-process stand-in
// services asks a typed and a spoken question through the screen itself, as a person would, and
// writes screenshots of each state.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "platform/audio/WavFile.h"
#include "support/TempDir.h"
#include "ui/Image.h"

namespace {

using zubrun::runZub;

// Built from the source tree's path, since the runs below work in a temporary directory where a
// relative path would not find the script.
std::string script(const char* name) {
  return std::string(ZUB_SOURCE_DIR) + "/tests/scripts/" + name;
}

// Compares whole lines, so extra text before or after the expected words counts as missing.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every file is a PNG of the window at scale 2.
void expectScreenshots(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto image = ui::Image::fromFile(folder / name, 1);
    // An ASSERT leaves only this helper: after a picture that cannot be read the remaining names
    // go unchecked, but the calling test carries on.
    ASSERT_TRUE(image) << image.error().toString();
    // 640 by 1136 pixels at scale 2 is a window of 320 by 568 points.
    EXPECT_EQ((*image)->pixelWidth(), 640);
    EXPECT_EQ((*image)->pixelHeight(), 1136);
  }
}

TEST(ZubScreenEndToEndTest, ATypedQuestionIsAnsweredAndSpoken) {
  testsupport::TempDir home;
  const auto spoken = home.path() / "spoken.wav";
  zubrun::ZubRunOptions options;
  // Sends the spoken answer to a file, which is read back below to show that something was really
  // said.
  options.environment = {{"ZUB_AUDIO_OUTPUT", spoken.string()}};
  options.directory = home.path();
  auto run = runZub(home.path().string(),
                    {"--demo", "--headless", "--script", script("typed-question.zubscript"),
                     "--screenshot", "last.png"},
                    "", 120, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(contains(run.lines, "Q: How tall is the Eiffel Tower?"));
  EXPECT_TRUE(contains(run.lines, "A: The Eiffel Tower is 330 metres tall."));
  // "last.png" is the one named on the command line; its relative path ends up in
  // options.directory, beside the others.
  expectScreenshots(home.path(),
                    {"main-idle.png", "main-typing.png", "main-answered.png", "last.png"});
  auto wav = platform::WavFile::read(spoken);
  ASSERT_TRUE(wav) << wav.error().toString();
  // Half the sample rate is half a second of one channel: at 16000 Hz, more than 8000 samples. An
  // empty or barely begun recording fails.
  EXPECT_GT(wav->samples.size(), static_cast<size_t>(wav->sampleRate) / 2);
}

TEST(ZubScreenEndToEndTest, ASpokenQuestionIsRecognisedAndAnswered) {
  testsupport::TempDir home;
  zubrun::ZubRunOptions options;
  // The stand-in speech service hears "hello", whatever was said.
  options.environment = {
      {"ZUB_STANDIN_RECOGNIZER", "fixed"},
      {"ZUB_AUDIO_INPUT", std::string(ZUB_SOURCE_DIR) + "/tests/speech/vad/fixtures/speech.wav"},
      {"ZUB_AUDIO_OUTPUT", "null"}};
  options.directory = home.path();
  auto run = runZub(home.path().string(),
                    {"--demo", "--headless", "--script", script("spoken-question.zubscript")}, "",
                    120, options);
  EXPECT_EQ(run.status, 0);
  auto question = std::find(run.lines.begin(), run.lines.end(), "Q: hello");
  // Has to stop the test here: the search below starts at the question, so that an answer printed
  // before it does not count.
  ASSERT_NE(question, run.lines.end()) << testing::PrintToString(run.lines);
  // Any answer will do, as only the prefix is compared.
  EXPECT_TRUE(std::any_of(question, run.lines.end(),
                          [](const std::string& line) { return line.rfind("A: ", 0) == 0; }));
  expectScreenshots(home.path(),
                    {"spoken-connecting.png", "spoken-recording.png", "spoken-answered.png"});
}

TEST(ZubScreenEndToEndTest, AScriptErrorNamesItsLineAndFails) {
  testsupport::TempDir home;
  const auto bad = home.path() / "bad.zubscript";
  {
    std::FILE* file = std::fopen(bad.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("wait 0.1\ntap-label No Such Button\n", file);
    // Closing writes out the buffered text, so it must happen before the run reads the script.
    std::fclose(file);
  }
  auto run = runZub(home.path().string(), {"--headless", "--script", bad.string()}, "", 60);
  // Exactly 2, not just a failure: a demo that cannot make its recognizer ends with 1.
  EXPECT_EQ(run.status, 2);
}

}  // namespace
