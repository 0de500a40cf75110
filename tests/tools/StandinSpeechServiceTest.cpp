// The stand-in speech service over HTTP with its recognizers: a streamed request's audio is
// decoded and recognised; a request whose audio is cut or broken gets the error reply.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FixedRecognizer.h"
#include "PocketsphinxRecognizer.h"
#include "SpeechService.h"
#include "StandinServer.h"
#include "tools/StandinSpeechAudio.h"

namespace {

using nlohmann::json;
using standin::Recognizer;
using standin::SpeechService;

const char* const kBoundary = "standin-test-boundary";

// The body the speech client streams: the context part when given, the parameters part, then the
// audio part, then the end.
std::string multipartBody(const std::string& audio, const std::string& context = {}) {
  const std::string delimiter = std::string("--") + kBoundary + "\r\n";
  std::string body = delimiter;
  if (!context.empty()) {
    body += "Content-Disposition: form-data; name=\"context\"\r\n";
    body += "Content-Type: application/json\r\n\r\n" + context + "\r\n" + delimiter;
  }
  body += "Content-Disposition: form-data; name=\"parameters\"\r\n";
  body += "Content-Type: application/json\r\n\r\n";
  body += R"({"serviceParams":{"requestId":"r-1"}})";
  body += "\r\n" + delimiter;
  body += "Content-Disposition: form-data; name=\"audio\"\r\n";
  body += std::string("Content-Type: ") + SpeechService::kAudioContentType + "\r\n\r\n";
  body += audio;
  body += std::string("\r\n--") + kBoundary + "--\r\n";
  return body;
}

// Hears nothing, counts the samples fed to its sessions and can fail.
class CountingRecognizer : public Recognizer {
 public:
  explicit CountingRecognizer(std::string error = {}) : error_(std::move(error)) {}
  std::unique_ptr<Session> begin() override { return std::make_unique<CountingSession>(*this); }
  size_t samples() const { return samples_; }

 private:
  class CountingSession : public Session {
   public:
    explicit CountingSession(CountingRecognizer& owner) : owner_(owner) {}
    void feed(std::span<const int16_t> samples) override { owner_.samples_ += samples.size(); }
    Result finish() override { return {{}, owner_.error_}; }

   private:
    CountingRecognizer& owner_;
  };
  std::string error_;
  std::atomic<size_t> samples_{0};
};

class StandinSpeechServiceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  void TearDown() override {
    if (speech_) speech_->shutdown();
    server_.stop();
  }

  void serve(std::shared_ptr<Recognizer> recognizer) {
    speech_ = std::make_unique<SpeechService>(server_, std::move(recognizer));
  }

  // 16 kHz samples of `seconds` of quiet noise, as whole 20 ms frames.
  static std::string quietAudio(double seconds) {
    return standintest::opusPackets(
        std::vector<int16_t>(static_cast<size_t>(seconds * 50) * 320, 0));
  }

  struct Answer {
    int status = 0;
    std::string body;
  };
  // Streams the body chunked, in pieces of `piece` bytes, as the speech client does.
  Answer post(const std::string& audio, size_t piece = 1000, const std::string& context = {}) {
    httplib::Client client("127.0.0.1", server_.port());
    client.set_read_timeout(60);
    const std::string body = multipartBody(audio, context);
    auto result = client.Post(
        "/speech", httplib::Headers{},
        [body, piece](size_t offset, httplib::DataSink& sink) {
          if (offset < body.size()) {
            sink.write(body.data() + offset, std::min(piece, body.size() - offset));
          } else {
            sink.done();
          }
          return true;
        },
        std::string("multipart/form-data; boundary=\"") + kBoundary + "\"");
    if (!result) return {};
    return {result->status, result->body};
  }

  // The texts of the answer's matched utterance; "nomatch" when its utterance did not match.
  static std::vector<std::string> heard(const Answer& answer) {
    json parsed = json::parse(answer.body, nullptr, false);
    std::vector<std::string> texts;
    if (parsed.is_discarded() || !parsed.contains("utterances")) return {"(not an answer)"};
    const json& utterance = parsed["utterances"][0];
    if (utterance["status"] != "match") return {utterance["status"].get<std::string>()};
    for (const json& hypothesis : utterance["hypotheses"]) {
      texts.push_back(hypothesis["utterance"].get<std::string>());
    }
    return texts;
  }

  standin::StandinServer server_;
  std::unique_ptr<SpeechService> speech_;
};

TEST_F(StandinSpeechServiceTest, PocketsphinxHearsWhatWasSaid) {
  std::string error;
  auto recognizer = standin::PocketsphinxRecognizer::create(
      standin::PocketsphinxRecognizer::defaultModelDirectory(), error);
  ASSERT_TRUE(recognizer) << error;
  serve(recognizer);
  const std::string audio =
      standintest::opusPackets(standintest::fixtureSamples("go-forward-ten-meters.wav"));
  Answer answer = post(audio);
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(heard(answer), (std::vector<std::string>{"go forward ten meters"}));

  Answer silence = post(standintest::opusPackets(std::vector<int16_t>(16000, 0)));
  EXPECT_EQ(silence.status, 200);
  EXPECT_EQ(heard(silence), (std::vector<std::string>{"nomatch"}));
}

// Every sample of every packet reaches the recognizer, and nothing of the closing boundary,
// however the body is cut into pieces.
TEST_F(StandinSpeechServiceTest, TheRecognizerIsFedExactlyTheAudio) {
  auto counting = std::make_shared<CountingRecognizer>();
  serve(counting);
  const std::string audio = standintest::opusPackets(std::vector<int16_t>(320 * 50, 0));
  size_t expected = 0;
  for (size_t piece : {size_t{1}, size_t{7}, size_t{80}, size_t{1000}, size_t{100000}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(post(audio, piece).status, 200);
    expected += 320 * 50;
    EXPECT_EQ(counting->samples(), expected);
  }
}

TEST_F(StandinSpeechServiceTest, CutOrBrokenAudioGetsTheErrorReply) {
  auto counting = std::make_shared<CountingRecognizer>();
  serve(counting);
  const std::string audio = standintest::opusPackets(std::vector<int16_t>(320 * 20, 100));
  struct Case {
    const char* name;
    std::string audio;
    const char* problem;
  };
  const Case cases[] = {
      {"cut inside a packet", audio.substr(0, audio.size() - 30),
       "the audio is not whole 80-byte packets"},
      {"a broken packet", audio.substr(0, 160) + standintest::brokenPacket() + audio.substr(160),
       "packet 2 does not decode"},
      {"garbage", std::string(800, '\xff'), "does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = post(c.audio);
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.find(c.problem), std::string::npos) << answer.body;
  }
}

TEST_F(StandinSpeechServiceTest, AFailingRecognizerGivesAServerError) {
  serve(std::make_shared<CountingRecognizer>("the model is gone"));
  Answer answer = post(standintest::opusPackets(std::vector<int16_t>(320 * 10, 0)));
  EXPECT_EQ(answer.status, 500);
  EXPECT_NE(answer.body.find("the model is gone"), std::string::npos) << answer.body;
}

TEST_F(StandinSpeechServiceTest, QueuedRepliesComeBeforeTheFixedRecognizersTexts) {
  serve(std::make_shared<standin::FixedRecognizer>());
  speech_->enqueue(SpeechService::recognition({"queued"}));
  const std::string audio = standintest::opusPackets(std::vector<int16_t>(320 * 10, 0));
  EXPECT_EQ(heard(post(audio)), (std::vector<std::string>{"queued"}));
  EXPECT_EQ(heard(post(audio)), (std::vector<std::string>{"hello"}));
}

// The audio part is found wherever the pieces of the body cut its header, also after a long
// part before it.
// A server going away reads and recognises the uploads under way no further: leaving
// `zub --demo` while a question is recorded does not wait for the recognition of what the
// abandoned upload still holds.
TEST_F(StandinSpeechServiceTest, AfterShutdownAnUploadIsReadAndRecognisedNoFurther) {
  auto counting = std::make_shared<CountingRecognizer>();
  serve(counting);
  const std::string audio = quietAudio(2);
  const std::string body = multipartBody(audio);
  const size_t half = body.size() / 2;
  httplib::Client client("127.0.0.1", server_.port());
  client.set_read_timeout(60);
  bool shutDown = false;
  auto result = client.Post(
      "/speech", httplib::Headers{},
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset >= half && !shutDown) {
          speech_->shutdown();
          shutDown = true;
        }
        if (offset < body.size()) {
          sink.write(body.data() + offset, std::min<size_t>(1000, body.size() - offset));
        } else {
          sink.done();
        }
        return true;
      },
      std::string("multipart/form-data; boundary=\"") + kBoundary + "\"");
  ASSERT_TRUE(shutDown);
  // The reply may be lost to the client that is still sending when the connection closes.
  if (result) {
    EXPECT_EQ(result->status, 503) << result->body;
  }
  EXPECT_LT(counting->samples(), size_t{320 * 100}) << "only the first half could be heard";
}

TEST_F(StandinSpeechServiceTest, TheAudioIsFoundWhereverThePiecesCutTheBody) {
  auto counting = std::make_shared<CountingRecognizer>();
  serve(counting);
  const std::string audio = quietAudio(0.2);
  const std::string context = "{\"padding\":\"" + std::string(5000, 'p') + "\"}";
  size_t expected = 0;
  for (size_t piece :
       {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{13}, size_t{47}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    Answer answer = post(audio, piece, context);
    EXPECT_EQ(answer.status, 200) << answer.body;
    expected += 320 * 10;
    EXPECT_EQ(counting->samples(), expected);
  }
}

// A body or audio longer than the service takes is read no further: the recognizer never gets
// more than the longest audio allowed.
TEST_F(StandinSpeechServiceTest, ALongBodyOrLongAudioIsReadNoFurther) {
  struct Case {
    const char* name;
    std::string audio;
    std::string context;
  };
  const Case cases[] = {
      {"audio past the limit", quietAudio(SpeechService::kMaxAudioSeconds + 2), ""},
      {"body past the limit", quietAudio(1),
       "{\"padding\":\"" + std::string(SpeechService::kMaxBodyBytes, 'p') + "\"}"},
  };
  auto counting = std::make_shared<CountingRecognizer>();
  serve(counting);
  const size_t mostSamples = static_cast<size_t>(SpeechService::kMaxAudioSeconds * 16000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = counting->samples();
    Answer answer = post(c.audio, 16 * 1024, c.context);
    // The reply may be lost to the client that is still sending when the connection closes.
    EXPECT_NE(answer.status, 200);
    if (answer.status != 0) {
      EXPECT_EQ(answer.status, 413);
      EXPECT_NE(answer.body.find("RequestEntityTooLarge"), std::string::npos) << answer.body;
    }
    EXPECT_LE(counting->samples() - before, mostSamples);
  }
  // The longest audio allowed is still recognised.
  const size_t before = counting->samples();
  EXPECT_EQ(post(quietAudio(SpeechService::kMaxAudioSeconds), 16 * 1024).status, 200);
  EXPECT_EQ(counting->samples() - before, mostSamples);
}

TEST_F(StandinSpeechServiceTest, NothingOfARequestIsKeptAfterItsReplyUnlessRecording) {
  serve(std::make_shared<standin::FixedRecognizer>());
  const std::string audio = quietAudio(0.2);
  EXPECT_EQ(post(audio).status, 200);
  EXPECT_TRUE(speech_->requests().empty());

  speech_->setRecordsRequests(true);
  EXPECT_EQ(post(audio).status, 200);
  auto kept = speech_->requests();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].complete);
  EXPECT_EQ(kept[0].audioBytes, audio.size());
}

}  // namespace
