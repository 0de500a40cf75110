/*
 * Drives both ends of an in-memory pipe on one thread, writing to the output stream and reading
 * from the input stream through their shared fixed-size buffer. The reader is told of changes by a
 * handler that has run by the time the call returns. The writer's delegate gets its events from
 * the main run loop, so those tests call runPending before they look at the log.
 */
#include "platform/BoundStreamPair.h"

#include <gtest/gtest.h>

#include "platform/RunLoop.h"

namespace platform {
namespace {

// Keeps events in order of arrival, so comparing the whole list also catches repeated or extra
// ones.
class EventLog : public StreamDelegate {
 public:
  void handleEvent(OutputStream&, StreamEvent event) override { events.push_back(event); }
  std::vector<StreamEvent> events;
};

// Passes the stream's own result on: the count taken, which may be short, 0 when there is no room,
// or -1 when the stream is not open.
long write(OutputStream& output, const std::string& bytes) {
  return output.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Turns both 0 and -1 into an empty string; a test that must tell them apart calls the stream
// itself.
std::string read(InputStream& input, size_t maxLength) {
  std::string buffer(maxLength, '\0');
  long count = input.read(reinterpret_cast<uint8_t*>(buffer.data()), maxLength);
  return count > 0 ? buffer.substr(0, static_cast<size_t>(count)) : std::string();
}

TEST(BoundStreamPairTest, BytesPassThroughAFixedBufferInOrder) {
  auto pair = BoundStreamPair::create(8);
  EXPECT_EQ(write(*pair.output, "x"), -1);  // not open yet
  pair.output->open();
  pair.input->open();
  EXPECT_EQ(write(*pair.output, "abcdefghij"), 8);  // short write: the buffer is full
  EXPECT_FALSE(pair.output->hasSpaceAvailable());
  EXPECT_EQ(write(*pair.output, "z"), 0);
  EXPECT_EQ(read(*pair.input, 5), "abcde");
  // Reading five of the eight bytes left "fgh" and five free places, so all four fit. The earlier
  // "ij" was never taken, which is why it is sent again here.
  EXPECT_EQ(write(*pair.output, "ijkl"), 4);  // wraps around the ring
  EXPECT_EQ(read(*pair.input, 100), "fghijkl");
  EXPECT_FALSE(pair.input->hasBytesAvailable());
  EXPECT_EQ(pair.input->streamStatus(), StreamStatus::Open);  // more may come
  EXPECT_EQ(write(*pair.output, "m"), 1);
  // Closing the writer keeps what is buffered; the reader reaches AtEnd only after taking the last
  // byte.
  pair.output->close();
  EXPECT_EQ(pair.input->streamStatus(), StreamStatus::Open);  // "m" still to read
  EXPECT_EQ(read(*pair.input, 10), "m");
  EXPECT_EQ(pair.input->streamStatus(), StreamStatus::AtEnd);
  EXPECT_EQ(write(*pair.output, "n"), -1);
}

TEST(BoundStreamPairTest, TheReaderIsWokenForBytesEndAndClose) {
  auto pair = BoundStreamPair::create(16);
  int wakes = 0;
  pair.input->setReadabilityHandler([&wakes] { ++wakes; });
  pair.output->open();
  pair.input->open();
  write(*pair.output, "ab");
  EXPECT_EQ(wakes, 1);
  pair.output->close();
  EXPECT_EQ(wakes, 2);
  auto other = BoundStreamPair::create(16);
  int otherWakes = 0;
  other.input->setReadabilityHandler([&otherWakes] { ++otherWakes; });
  other.input->open();
  other.input->close();  // someone else closed the reading end
  EXPECT_EQ(otherWakes, 1);
}

TEST(BoundStreamPairTest, EventsComeOnceBothEndsAreOpenAndStopAtClose) {
  auto pair = BoundStreamPair::create(4);
  auto log = std::make_shared<EventLog>();
  pair.output->setDelegate(log);
  pair.output->open();
  RunLoop::main().runPending();
  EXPECT_TRUE(log->events.empty());  // nobody reads yet

  pair.input->open();
  RunLoop::main().runPending();
  EXPECT_EQ(log->events,
            (std::vector<StreamEvent>{StreamEvent::OpenCompleted, StreamEvent::HasSpaceAvailable}));

  log->events.clear();
  // Only "abcd" is taken. Reading two bytes then makes room in a full buffer, which is what raises
  // the single event.
  write(*pair.output, "abcdef");  // fills the buffer
  read(*pair.input, 2);
  RunLoop::main().runPending();
  EXPECT_EQ(log->events, (std::vector<StreamEvent>{StreamEvent::HasSpaceAvailable}));

  log->events.clear();
  // "cd" and "gh" fill the four places again, so the read that follows makes room and posts an
  // event that is still waiting when close is called.
  write(*pair.output, "gh");
  read(*pair.input, 4);
  pair.output->close();  // an event posted before the close is not delivered
  RunLoop::main().runPending();
  EXPECT_TRUE(log->events.empty());
}

TEST(BoundStreamPairTest, AfterTheReaderClosesTheWriterHasNoSpace) {
  auto pair = BoundStreamPair::create(4);
  pair.output->open();
  pair.input->open();
  write(*pair.output, "ab");
  pair.input->close();
  EXPECT_FALSE(pair.output->hasSpaceAvailable());
  // Two places are still free, but nobody will read them. The result is 0, not -1, because the
  // output itself is still open.
  EXPECT_EQ(write(*pair.output, "cd"), 0);
  EXPECT_EQ(pair.input->read(nullptr, 0), -1);
}

}  // namespace
}  // namespace platform
