// The body of the streamed recognition request, read as the HTTP client reads it, and the
// connection delegate that collects the answer.
#include "speech/KFMultipartInputStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BoundStreamPair.h"
#include "platform/HttpTask.h"
#include "platform/RunLoop.h"
#include "speech/KFSpeechToTextRequest.h"
#include "speech/KFStreamingConnectionOrchestrator.h"

namespace {

// The boundary is handed over bare. The framing adds two dashes in front of it for each delimiter,
// and two more behind it in the footer that closes the body.
const std::string kBoundary = "0123456789ABCDEF0123456789ABCDEF";
const std::string kContentType =
    "audio/x-cbr-opus-with-preamble;preamble-size=0; bit-rate=32000; frame-size-milliseconds=20";
const std::string kParameters = R"({"requestId":"r-1"})";
const std::string kContext = R"({"screen":"main"})";

// The header as the service expects it, written out part by part.
std::string expectedHeader(const std::optional<std::string>& context) {
  std::string header;
  // The context part is optional and comes first. Without it the body begins directly at the
  // delimiter of the parameters part.
  if (context) {
    header += "--" + kBoundary + "\r\n";
    header += "Content-Disposition: form-data; name=\"context\"\r\n";
    header += "Content-Type: application/json\r\n\r\n";
    header += *context + "\r\n";
  }
  header += "--" + kBoundary + "\r\n";
  header += "Content-Disposition: form-data; name=\"parameters\"\r\n";
  header += "Content-Type: application/json\r\n\r\n";
  header += kParameters + "\r\n";
  header += "--" + kBoundary + "\r\n";
  header += "Content-Disposition: form-data; name=\"audio\"\r\n";
  // The header ends with the blank line of the audio part, so the first byte read from the inner
  // stream is already that part's content.
  header += "Content-Type: " + kContentType + "\r\n\r\n";
  return header;
}

// Since 37 is odd, 256 consecutive bytes take every value once, carriage returns, dashes and zeros
// included: 11, 48, 85 and so on. A lost, repeated or shifted byte therefore shows up in a
// comparison, and so does code that treats the audio as text.
std::string audioBytes(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

// A body over a bound pair that already holds `inner` and has been closed by its writer.
struct Body {
  std::shared_ptr<KFMultipartInputStream> stream;
  platform::BoundStreamPair pair;
};

Body makeBody(const std::string& inner, const std::optional<std::string>& context) {
  Body body;
  // Everything is written before anything is read, so the pair must be able to hold the whole of
  // `inner`. The largest one here is 800 bytes of audio plus a 40-byte footer, 840 in all.
  body.pair = platform::BoundStreamPair::create(8192);
  body.stream = KFMultipartInputStream::create(body.pair.input, kBoundary, kContentType,
                                               kParameters, context);
  body.pair.output->open();
  body.stream->open();
  EXPECT_EQ(body.pair.output->write(reinterpret_cast<const uint8_t*>(inner.data()), inner.size()),
            static_cast<long>(inner.size()));
  // The reader needs the writer closed to reach an end. readAll stops on a read of 0, which stands
  // for the end and not for data still to come.
  body.pair.output->close();
  return body;
}

struct Read {
  size_t offset;
  long count;
};

// Reads until the end with reads of `size` bytes, noting where each read began.
std::string readAll(KFMultipartInputStream& stream, size_t size, std::vector<Read>* reads) {
  std::string out;
  std::vector<uint8_t> buffer(size);
  // The bound turns a stream that never ends into a failed comparison in place of a hanging test.
  // Even reads of one byte need far fewer rounds than this.
  for (int guard = 0; guard < 100000; ++guard) {
    long count = stream.read(buffer.data(), size);
    if (count < 0) {
      ADD_FAILURE() << "read failed";
      break;
    }
    if (count == 0) break;
    // Noted before the append, while the size of `out` is still the position at which this read
    // began.
    reads->push_back(Read{out.size(), count});
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(count));
  }
  return out;
}

TEST(KFMultipartInputStreamTest, ReadsOfAnySizeGiveTheSameBytesAndNeverMixHeaderAndAudio) {
  const std::string inner = audioBytes(800) + "\r\n--" + kBoundary + "--\r\n";
  for (const std::optional<std::string>& context :
       {std::optional<std::string>(), std::optional<std::string>(kContext)}) {
    const std::string header = expectedHeader(context);
    // One byte is the smallest read, 7 does not divide the shorter header, and 4096 is more than
    // the whole body. Without context the header has 332 bytes, so the 48th read of 7 begins at
    // 329 and may return only the 3 bytes left in the header.
    for (size_t size : {1u, 7u, 4096u}) {
      SCOPED_TRACE(size);
      SCOPED_TRACE(context ? "with context" : "without context");
      Body body = makeBody(inner, context);
      ASSERT_TRUE(body.stream);
      EXPECT_EQ(body.stream->headerData(), header);
      std::vector<Read> reads;
      EXPECT_EQ(readAll(*body.stream, size, &reads), header + inner);
      EXPECT_EQ(body.stream->streamStatus(), platform::StreamStatus::AtEnd);
      for (const Read& read : reads) {
        const size_t end = read.offset + static_cast<size_t>(read.count);
        // A read may end exactly at the header's end or begin there. It fails only if it starts
        // inside the header and runs past it.
        EXPECT_FALSE(read.offset < header.size() && end > header.size())
            << "a read of " << read.count << " at " << read.offset << " crosses the header's end";
      }
    }
  }
}

TEST(KFMultipartInputStreamTest, AHeaderExactlyAsLongAsTheReadComesInOneRead) {
  const std::string header = expectedHeader(kContext);
  const std::string inner = audioBytes(160);
  Body body = makeBody(inner, kContext);
  ASSERT_TRUE(body.stream);
  std::vector<uint8_t> buffer(header.size());
  EXPECT_TRUE(body.stream->hasBytesAvailable());
  ASSERT_EQ(body.stream->read(buffer.data(), header.size()), static_cast<long>(header.size()));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), header);
  // The next read goes to the audio.
  ASSERT_EQ(body.stream->read(buffer.data(), header.size()), static_cast<long>(inner.size()));
  // The buffer is longer than the audio, so this read is a short one and the bytes behind the
  // first 160 are still header text. Only the counted part is compared.
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(inner.size())), inner);
  // The inner stream was closed without a footer, and the body ends with it. The stream offers the
  // footer through footerData but does not append it, so whoever writes the audio must also write
  // the footer before closing.
  EXPECT_EQ(body.stream->read(buffer.data(), header.size()), 0);
  EXPECT_EQ(body.stream->footerData(), "\r\n--" + kBoundary + "--\r\n");
}

TEST(KFMultipartInputStreamTest, AnIncompleteDescriptionMakesNoBody) {
  auto inner = platform::BoundStreamPair::create(64).input;
  struct Case {
    std::shared_ptr<platform::InputStream> inner;
    std::string boundary;
    std::string contentType;
    std::string parameters;
  };
  // Each row leaves out exactly one of the four required values and keeps the other three valid,
  // so a refusal can only come from that value.
  const Case cases[] = {
      {nullptr, kBoundary, kContentType, kParameters},
      {inner, "", kContentType, kParameters},
      {inner, kBoundary, "", kParameters},
      {inner, kBoundary, kContentType, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        KFMultipartInputStream::create(c.inner, c.boundary, c.contentType, c.parameters, kContext),
        nullptr);
  }
  // An empty context is accepted although the other strings may not be empty.
  EXPECT_NE(KFMultipartInputStream::create(inner, kBoundary, kContentType, kParameters, ""),
            nullptr);
}

class RecordingConnectionDelegate : public KFStreamingConnectionOrchestratorDelegate {
 public:
  void didFinish() override { events.push_back("didFinish"); }
  void didHaveError(const platform::Error& error) override {
    events.push_back("didHaveError " + std::to_string(error.code));
  }
  std::vector<std::string> events;
};

class ResultListener : public KFSpeechToTextRequestDelegate {
 public:
  void didFinishWithTextResult(std::shared_ptr<KFSpeechToTextResult>) override { ++results; }
  int results = 0;
};

// The tasks differ only in their identifier. The test calls the orchestrator's callbacks itself
// and passes them along as the sender.
std::shared_ptr<platform::HttpTask> connection(uint64_t identifier) {
  return std::make_shared<platform::HttpTask>(identifier, platform::HttpRequest{}, nullptr, nullptr,
                                              platform::mainLoopPoster());
}

// Only the events of the connection the orchestrator was given count: another connection's
// answer, data, end or failure changes nothing, even when it comes between the real one's.
TEST(KFMultipartInputStreamTest, OnlyTheOriginalConnectionsEventsCount) {
  auto request = KFSpeechToTextRequest::create("r", "https://speech.example/");
  auto listener = std::make_shared<ResultListener>();
  request->setDelegate(listener);
  auto orchestrator = KFStreamingConnectionOrchestrator::create(request);
  auto delegate = std::make_shared<RecordingConnectionDelegate>();
  orchestrator->setDelegate(delegate);
  auto original = connection(7);
  auto other = connection(8);
  // Set before the first event, because the orchestrator compares later senders with this
  // connection.
  orchestrator->setOriginalConnection(original);

  platform::HttpResponse ok;
  ok.statusCode = 200;
  platform::HttpResponse failed;
  failed.statusCode = 500;

  orchestrator->didReceiveResponse(*other, failed);
  orchestrator->didReceiveData(*other, "RequestExpiredException");
  orchestrator->didFinish(*other);
  orchestrator->didFail(*other, platform::Error("test", -1, "gone"));
  EXPECT_TRUE(delegate->events.empty());

  orchestrator->didReceiveResponse(*original, ok);
  // The answer arrives in two pieces that are valid JSON only when joined. If the other
  // connection's "not json" got in between, parsing would fail and the listener would get no
  // result.
  orchestrator->didReceiveData(*original, "{\"utterances\":");
  orchestrator->didReceiveResponse(*other, failed);
  orchestrator->didReceiveData(*other, "not json");
  orchestrator->didReceiveData(*original, "[]}");
  orchestrator->didFinish(*other);
  EXPECT_TRUE(delegate->events.empty());
  orchestrator->didFinish(*original);
  EXPECT_EQ(delegate->events, std::vector<std::string>{"didFinish"});
  // The delegate hears of the end within the call itself, while the listener's result is counted
  // only after the main loop has run its pending work.
  platform::RunLoop::main().runPending();
  EXPECT_EQ(listener->results, 1);
}

}  // namespace
