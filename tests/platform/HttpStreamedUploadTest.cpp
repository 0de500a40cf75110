/*
 * Runs streamed POST uploads against a local server, with the test as producer at one end of a
 * bound stream pair and the client reading the other end as the request body. Tests open the
 * output, start the request, then alternate between two waits: the server's for bytes that have
 * arrived, the main run loop's for stream events and the delegate's end. Closing the output
 * completes the body; closing the input, or writing nothing until the timeout, ends the request
 * with an error.
 */
#include <gtest/gtest.h>

#include "platform/BoundStreamPair.h"
#include "platform/HttpClient.h"
#include "platform/HttpError.h"
#include "platform/HttpTestFixture.h"

namespace platform {
namespace {

using testsupport::RecordedRequest;

// Keeps stream events in arrival order, so a test can wait for one with saw() and also check which
// came first.
class ProducerEvents : public StreamDelegate {
 public:
  void handleEvent(OutputStream&, StreamEvent event) override { events.push_back(event); }
  bool saw(StreamEvent event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  std::vector<StreamEvent> events;
};

class HttpStreamedUploadTest : public HttpFixture {
 protected:
  // The boundary parameter is quoted on purpose: the first test checks that the header reaches the
  // server with its quotes intact.
  HttpRequest upload(std::shared_ptr<InputStream> body) {
    HttpRequest request = get(server.url("/speech"));
    request.method = "POST";
    request.headers.set("Content-Type", "multipart/form-data; boundary=\"B\"");
    request.bodyStream = std::move(body);
    return request;
  }

  // Returns the count the stream took, which can be less than the size given: 1000 bytes into an
  // empty 640-byte pair gives 640.
  long writeAll(OutputStream& output, const std::string& bytes) {
    return output.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  size_t bodyBytesReceived() {
    auto requests = server.requests();
    return requests.empty() ? 0 : requests.front().body.size();
  }
};

// Each write reaches the server while the producer is still open, and before the next write:
// the chunk arrival times the server recorded prove it.
TEST_F(HttpStreamedUploadTest, ChunksReachTheServerWhileTheProducerStillWrites) {
  auto pair = BoundStreamPair::create(640);
  auto events = std::make_shared<ProducerEvents>();
  // Set before the output opens and the request starts, so no event can slip by unrecorded; the
  // check on events.front() relies on that.
  pair.output->setDelegate(events);
  pair.output->open();
  auto delegate = std::make_shared<RecordingDelegate>();
  client->start(upload(pair.input), delegate);

  // Open-completed comes once the connection is up and the client reads the body.
  ASSERT_TRUE(
      RunLoop::main().runUntil([&] { return events->saw(StreamEvent::OpenCompleted); }, 60));
  EXPECT_EQ(events->events.front(), StreamEvent::OpenCompleted);

  // Ends up with six entries: one before each of the five writes and one after the last arrival,
  // so packet 4 also has an upper bound, writeTimes[5].
  std::vector<double> writeTimes;
  std::string sent;
  for (int i = 0; i < 5; ++i) {
    // Each packet repeats its own letter, 'a' to 'e', so a lost or reordered one shows in the body
    // comparison. All five make 400 bytes, which fit the 640-byte pair even if nothing were read.
    std::string packet(80, static_cast<char>('a' + i));
    ASSERT_TRUE(pair.output->hasSpaceAvailable());
    writeTimes.push_back(testsupport::TestHttpServer::now());
    ASSERT_EQ(writeAll(*pair.output, packet), 80);
    sent += packet;
    // The running total, not this packet's size: 80, then 160, up to 400.
    size_t expected = sent.size();
    ASSERT_TRUE(server.waitUntil(
        [expected](const std::vector<RecordedRequest>& requests) {
          return !requests.empty() && requests.front().body.size() >= expected;
        },
        10))
        << "packet " << i << " did not arrive while the producer was open";
  }
  writeTimes.push_back(testsupport::TestHttpServer::now());
  pair.output->close();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->ended; }, 60));
  EXPECT_EQ(delegate->events.back(), "finish");

  RecordedRequest seen = server.requests().at(0);
  EXPECT_TRUE(seen.complete);
  EXPECT_EQ(seen.body, sent);
  EXPECT_EQ(seen.header("Transfer-Encoding"), "chunked");
  // The length is unknown while the producer is open, so the body goes out chunked and no length
  // may be announced.
  EXPECT_FALSE(seen.header("Content-Length").has_value());
  EXPECT_FALSE(seen.header("Expect").has_value());
  EXPECT_EQ(seen.header("Content-Type"), "multipart/form-data; boundary=\"B\"");
  // Every packet arrived after its own write and before the next one.
  size_t received = 0;
  size_t packet = 0;
  for (const auto& chunk : seen.chunks) {
    received += chunk.size;
    // Chunks need not match packets. A packet counts as arrived with the chunk that brings its
    // last byte, and one chunk may finish several: received going from 0 to 160 checks packets 0
    // and 1. The bound of 5 keeps writeTimes[packet + 1] within its six entries.
    while (packet < 5 && received >= (packet + 1) * 80) {
      EXPECT_GE(chunk.arrival, writeTimes[packet]);
      EXPECT_LT(chunk.arrival, writeTimes[packet + 1]);
      ++packet;
    }
  }
  EXPECT_EQ(packet, 5u);
}

TEST_F(HttpStreamedUploadTest, BytesWrittenBeforeTheConnectionAndTheCloseAllArrive) {
  auto pair = BoundStreamPair::create(640);
  pair.output->open();
  std::string early(1000, 'e');
  // The pair holds 640 bytes: a short write, and no space until the client reads.
  EXPECT_EQ(writeAll(*pair.output, early), 640);
  EXPECT_FALSE(pair.output->hasSpaceAvailable());
  auto delegate = std::make_shared<RecordingDelegate>();
  client->start(upload(pair.input), delegate);
  ASSERT_TRUE(server.waitUntil(
      [](const auto& requests) { return !requests.empty() && requests.front().body.size() >= 640; },
      10));
  // Bytes at the server do not show that the output reports space again, so that is waited for
  // separately.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return pair.output->hasSpaceAvailable(); }, 60));
  // The remaining 1000 - 640 = 360 bytes fit the drained pair, so one write must take them all.
  EXPECT_EQ(writeAll(*pair.output, early.substr(640)), 360);
  pair.output->close();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->ended; }, 60));
  EXPECT_EQ(server.requests().at(0).body, early);
  EXPECT_EQ(delegate->response.statusCode, 200);
}

TEST_F(HttpStreamedUploadTest, ClosingTheBodyEarlyFailsTheRequest) {
  auto pair = BoundStreamPair::create(640);
  pair.output->open();
  auto delegate = std::make_shared<RecordingDelegate>();
  client->start(upload(pair.input), delegate);
  // Without this wait the input could close before the request is under way, which would be a
  // different case.
  ASSERT_TRUE(server.waitUntil([](const auto& requests) { return !requests.empty(); }, 10));
  pair.input->close();  // the reading end goes away mid-body
  // The count is ignored, since nobody reads this byte; the outcome is judged by the delegate's
  // error.
  writeAll(*pair.output, "x");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->ended; }, 60));
  EXPECT_EQ(delegate->error.code, static_cast<long>(HttpErrorCode::RequestBodyStreamExhausted));
}

TEST_F(HttpStreamedUploadTest, AnUploadWaitingForTheProducerTimesOut) {
  auto pair = BoundStreamPair::create(640);
  pair.output->open();
  HttpRequest request = upload(pair.input);
  // Nothing is ever written, so only this limit can end the request; the 60 seconds below merely
  // stop a hung test.
  request.timeoutSeconds = 0.3;
  auto delegate = std::make_shared<RecordingDelegate>();
  client->start(request, delegate);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->ended; }, 60));
  EXPECT_EQ(delegate->error.code, static_cast<long>(HttpErrorCode::TimedOut));
  // The client closed the body: the producer has no more space.
  EXPECT_FALSE(pair.output->hasSpaceAvailable());
}

}  // namespace
}  // namespace platform
