// Speech recognition in the stand-in: pocketsphinx on Opus-coded recordings, the Opus feed that
// decodes a request's packets for it, and the choice of recognizer.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnswerService.h"
#include "FixedRecognizer.h"
#include "OpusRecognitionFeed.h"
#include "PocketsphinxRecognizer.h"
#include "RecognizerChoice.h"
#include "StandinServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "tools/StandinSpeechAudio.h"

namespace {

using standin::OpusRecognitionFeed;
using standin::PocketsphinxRecognizer;
using standin::Recognizer;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A pocketsphinx recognizer over the installed model, shared by the tests (a decoder takes a
// second to load; finished sessions hand theirs back).
class PocketsphinxRecognizerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    recognizer_ =
        PocketsphinxRecognizer::create(PocketsphinxRecognizer::defaultModelDirectory(), error);
    ASSERT_TRUE(recognizer_) << error << " (scripts/setup installs the model)";
  }
  static void TearDownTestSuite() { recognizer_.reset(); }

  // Feeds the packets in pieces of `piece` bytes (all at once when 0).
  static Recognizer::Result recognise(const std::string& packets, size_t piece) {
    OpusRecognitionFeed feed(recognizer_->begin(), 80);
    if (piece == 0) piece = packets.size();
    for (size_t at = 0; at < packets.size(); at += piece) {
      if (!feed.append(packets.data() + at, std::min(piece, packets.size() - at))) break;
    }
    return feed.finish();
  }

  static inline std::shared_ptr<PocketsphinxRecognizer> recognizer_;
};

// However the packets arrive (at once, one by one, or split inside packets) the words are heard.
TEST_F(PocketsphinxRecognizerTest, HearsARecordedSentenceHoweverThePacketsArrive) {
  const std::string packets =
      standintest::opusPackets(standintest::fixtureSamples("go-forward-ten-meters.wav"));
  ASSERT_GT(packets.size(), 80u * 100);
  for (size_t piece : {size_t{0}, size_t{80}, size_t{37}, size_t{1000}}) {
    SCOPED_TRACE(piece);
    Recognizer::Result heard = recognise(packets, piece);
    EXPECT_EQ(heard.error, "");
    ASSERT_EQ(heard.texts.size(), 1u);
    EXPECT_EQ(lower(heard.texts[0]), "go forward ten meters");
  }
}

// A preloaded decoder waits for the first session, which hears with it; a recognizer that goes
// while its preload runs waits for the load and frees the decoder.
TEST(PocketsphinxPreloadTest, TheFirstSessionUsesThePreloadedDecoder) {
  std::string error;
  auto recognizer =
      PocketsphinxRecognizer::create(PocketsphinxRecognizer::defaultModelDirectory(), error);
  ASSERT_TRUE(recognizer) << error;
  recognizer->preload();
  recognizer->preload();               // once at the most
  auto session = recognizer->begin();  // takes the preloaded decoder, or waits for its load
  EXPECT_EQ(recognizer->idleDecoderCount(), 0u);
  session->feed(standintest::fixtureSamples("go-forward-ten-meters.wav"));
  Recognizer::Result heard = session->finish();
  ASSERT_EQ(heard.texts.size(), 1u) << heard.error;
  EXPECT_EQ(lower(heard.texts[0]), "go forward ten meters");
  session.reset();
  EXPECT_EQ(recognizer->idleDecoderCount(), 1u);  // handed back for the next request

  auto leaving =
      PocketsphinxRecognizer::create(PocketsphinxRecognizer::defaultModelDirectory(), error);
  ASSERT_TRUE(leaving) << error;
  leaving->preload();
  leaving.reset();
}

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

// The first spoken question a new user hears in the demo is heard as the words it says, and
// those words, as pocketsphinx gives them (lower case, no punctuation), get the demo's answer.
// Zub's own spoken path, from the microphone to the answer shown, runs end to end with the fixed
// recognizer (ZubScreenEndToEndTest): with pocketsphinx there, the speech client's limit on the
// wait for its answer, kept on the real clock, meets a decoder slower than real time on a
// loaded machine.
TEST_F(PocketsphinxRecognizerTest, TheDemosOwnRecordingIsHeardAndAnswered) {
  const std::string recording = demoDefaultRecording();
  ASSERT_FALSE(recording.empty()) << "scripts/demo names no default recording";
  auto wav = platform::WavFile::read(std::string(ZUB_SOURCE_DIR) + "/" + recording);
  ASSERT_TRUE(wav) << wav.error().toString();
  ASSERT_EQ(wav->sampleRate, 16000);
  ASSERT_EQ(wav->channels, 1);
  Recognizer::Result heard = recognise(standintest::opusPackets(wav->samples), 80);
  ASSERT_EQ(heard.texts.size(), 1u) << heard.error;
  EXPECT_EQ(heard.texts[0], "how tall is the eiffel tower");

  standin::StandinServer server;
  standin::AnswerService answers(server);
  nlohmann::json reply = answers.replyForQuestions(heard.texts);
  EXPECT_EQ(reply["answer"]["spokenAnswerText"], "The Eiffel Tower is 330 metres tall.")
      << reply.dump();
}

TEST_F(PocketsphinxRecognizerTest, HearsNothingInSilence) {
  const std::string packets = standintest::opusPackets(std::vector<int16_t>(16000, 0));
  Recognizer::Result heard = recognise(packets, 0);
  EXPECT_EQ(heard.error, "");
  EXPECT_TRUE(heard.texts.empty()) << heard.texts[0];
}

// Sessions at the same time each have their own decoder.
TEST_F(PocketsphinxRecognizerTest, SessionsAtTheSameTimeDoNotMix) {
  const auto speech = standintest::fixtureSamples("go-forward-ten-meters.wav");
  auto first = recognizer_->begin();
  auto second = recognizer_->begin();
  const std::vector<int16_t> silence(8000, 0);
  for (size_t at = 0; at < speech.size(); at += 1600) {
    first->feed(
        std::span<const int16_t>(speech).subspan(at, std::min<size_t>(1600, speech.size() - at)));
    second->feed(std::span<const int16_t>(silence).first(std::min<size_t>(1600, silence.size())));
  }
  Recognizer::Result heard = first->finish();
  ASSERT_EQ(heard.texts.size(), 1u);
  EXPECT_EQ(lower(heard.texts[0]), "go forward ten meters");
  EXPECT_TRUE(second->finish().texts.empty());
}

// Audio that does not decode, or ends inside a packet, is an error, and nothing more is fed.
TEST_F(PocketsphinxRecognizerTest, BrokenOrCutAudioIsAnError) {
  const std::string packets =
      standintest::opusPackets(standintest::fixtureSamples("go-forward-ten-meters.wav"));
  struct Case {
    const char* name;
    std::string audio;
    const char* error;
  };
  const Case cases[] = {
      {"a broken packet",
       packets.substr(0, 800) + standintest::brokenPacket() + packets.substr(800),
       "packet 10 does not decode"},
      {"cut inside a packet", packets.substr(0, 8040), "the audio ends inside a packet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpusRecognitionFeed feed(recognizer_->begin(), 80);
    feed.append(c.audio.data(), c.audio.size());
    Recognizer::Result heard = feed.finish();
    EXPECT_EQ(heard.error, c.error);
    EXPECT_TRUE(heard.texts.empty());
  }
}

TEST(PocketsphinxModelTest, AMissingModelIsNamed) {
  testsupport::TempDir empty;
  std::string error;
  EXPECT_FALSE(PocketsphinxRecognizer::create(empty.path().string(), error));
  EXPECT_EQ(error, "no pocketsphinx acoustic model at " + (empty.path() / "en-us").string());
  EXPECT_EQ(PocketsphinxRecognizer::checkModel(PocketsphinxRecognizer::defaultModelDirectory()),
            "");
}

TEST(RecognizerChoiceTest, PicksByNameAndFallsBackOnlyByDefault) {
  testsupport::TempDir empty;
  struct Case {
    const char* value;
    bool modelInstalled;
    const char* name;  // empty: an error
  };
  const Case cases[] = {
      {"", true, "pocketsphinx"},  {"pocketsphinx", true, "pocketsphinx"},
      {"fixed", true, "fixed"},    {"", false, "fixed"},
      {"pocketsphinx", false, ""}, {"whisper", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.modelInstalled ? " with the model" : " without"));
    testsupport::ScopedEnvironment environment;
    if (!c.modelInstalled) environment.set("ZUB_POCKETSPHINX_MODEL", empty.path().string());
    auto choice = standin::RecognizerChoice::named(c.value);
    EXPECT_EQ(choice.name(), c.name);
    EXPECT_EQ(choice.recognizer() != nullptr, *c.name != '\0');
    EXPECT_EQ(choice.error().empty(), *c.name != '\0') << choice.error();
  }
}

TEST(FixedRecognizerTest, HearsItsTextsWhateverTheAudio) {
  standin::FixedRecognizer recognizer({"one", "two"});
  auto session = recognizer.begin();
  session->feed(std::vector<int16_t>(320, 1000));
  EXPECT_EQ(session->finish().texts, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
