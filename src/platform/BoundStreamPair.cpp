/*
 * Connects a writer to a reader through a ring buffer of fixed size. Both stream objects own one
 * PairState, whose mutex guards the buffer, the two statuses and the callbacks. Bytes go from
 * write() through the ring to read(). The reader is woken directly by its readability handler, on
 * the thread that wrote or closed, while the writer's events go through the poster to its
 * delegate. After a short write the writer keeps the rest and goes on at the next
 * HasSpaceAvailable.
 */
#include "platform/BoundStreamPair.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace {

class BoundOutputStream;

// What both ends share: the ring buffer and the state of each end, under one mutex.
struct PairState : std::enable_shared_from_this<PairState> {
  explicit PairState(size_t capacity, CallbackPoster poster)
      : buffer(std::max<size_t>(capacity, 1)), poster(std::move(poster)) {}

  std::mutex mutex;
  std::vector<uint8_t> buffer;
  // Readable bytes start at head and run for count, wrapping at the end; head < capacity and count
  // <= capacity hold whenever the mutex is free.
  size_t head = 0;
  size_t count = 0;
  StreamStatus outputStatus = StreamStatus::NotOpen;
  StreamStatus inputStatus = StreamStatus::NotOpen;
  bool openCompletedPosted = false;
  // Set by a write that couldn't place all its bytes, cleared by the read that posts
  // HasSpaceAvailable.
  bool spaceWanted = false;
  std::function<void()> readabilityHandler;
  std::weak_ptr<StreamDelegate> delegate;
  // Weak because the output stream owns this state; a strong pointer would form a cycle, and the
  // stream's destructor would not run.
  std::weak_ptr<BoundOutputStream> output;
  CallbackPoster poster;

  size_t capacity() const { return buffer.size(); }

  // Called with the mutex held: once both ends are open, the writer hears that it may write.
  void postOpenCompletedIfReady();
  // Called with the mutex held, so the poster must queue the task: run inline, it would lock the
  // same mutex again.
  void postEvent(StreamEvent event);
  std::function<void()> handler() const { return readabilityHandler; }
};

class BoundOutputStream : public OutputStream {
 public:
  explicit BoundOutputStream(std::shared_ptr<PairState> state) : state_(std::move(state)) {}
  ~BoundOutputStream() override { close(); }

  void open() override {
    std::lock_guard lock(state_->mutex);
    if (state_->outputStatus != StreamStatus::NotOpen) return;
    state_->outputStatus = StreamStatus::Open;
    state_->postOpenCompletedIfReady();
  }

  void close() override {
    std::function<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->outputStatus == StreamStatus::Closed) return;
      state_->outputStatus = StreamStatus::Closed;
      // Copied under the lock but called after it: the handler may well call read(), which takes
      // the same mutex.
      wake = state_->handler();
    }
    if (wake) wake();
  }

  StreamStatus streamStatus() const override {
    std::lock_guard lock(state_->mutex);
    return state_->outputStatus;
  }

  bool hasSpaceAvailable() const override {
    std::lock_guard lock(state_->mutex);
    // The input's status counts too, since its close() empties the buffer and count alone would
    // then promise room.
    return state_->outputStatus == StreamStatus::Open &&
           state_->inputStatus != StreamStatus::Closed && state_->count < state_->capacity();
  }

  long write(const uint8_t* bytes, size_t length) override {
    std::function<void()> wake;
    size_t written = 0;
    {
      std::lock_guard lock(state_->mutex);
      // -1 means this end isn't open; 0 comes back when the reader has closed, and also when the
      // buffer is full. Bytes may be written before the reader opens.
      if (state_->outputStatus != StreamStatus::Open) return -1;
      if (state_->inputStatus == StreamStatus::Closed) return 0;
      PairState& s = *state_;
      written = std::min(length, s.capacity() - s.count);
      // The free part may wrap. With capacity 8, head 6 and count 1, writing 4 bytes puts one at
      // index 7 and three at 0 to 2.
      size_t tail = (s.head + s.count) % s.capacity();
      size_t first = std::min(written, s.capacity() - tail);
      if (first > 0) std::memcpy(s.buffer.data() + tail, bytes, first);
      if (written > first) std::memcpy(s.buffer.data(), bytes + first, written - first);
      s.count += written;
      if (written < length) s.spaceWanted = true;
      if (written > 0) wake = s.handler();
    }
    if (wake) wake();
    return static_cast<long>(written);
  }

  void setDelegate(std::weak_ptr<StreamDelegate> delegate) override {
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
  }

 private:
  std::shared_ptr<PairState> state_;
};

class BoundInputStream : public InputStream {
 public:
  explicit BoundInputStream(std::shared_ptr<PairState> state) : state_(std::move(state)) {}
  ~BoundInputStream() override { close(); }

  void open() override {
    std::lock_guard lock(state_->mutex);
    if (state_->inputStatus != StreamStatus::NotOpen) return;
    state_->inputStatus = StreamStatus::Open;
    state_->postOpenCompletedIfReady();
  }

  void close() override {
    std::function<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->inputStatus == StreamStatus::Closed) return;
      state_->inputStatus = StreamStatus::Closed;
      state_->count = 0;
      state_->head = 0;
      wake = state_->handler();
    }
    // A reader waiting for bytes learns that none will come.
    if (wake) wake();
  }

  StreamStatus streamStatus() const override {
    std::lock_guard lock(state_->mutex);
    const PairState& s = *state_;
    // The end is worked out here, not stored: bytes left after the output closes can still be read
    // before AtEnd shows.
    if (s.inputStatus == StreamStatus::Open && s.count == 0 &&
        s.outputStatus == StreamStatus::Closed) {
      return StreamStatus::AtEnd;
    }
    return s.inputStatus;
  }

  long read(uint8_t* buffer, size_t maxLength) override {
    std::lock_guard lock(state_->mutex);
    PairState& s = *state_;
    if (s.inputStatus != StreamStatus::Open) return -1;
    bool wasFull = s.count == s.capacity();
    size_t taken = std::min(maxLength, s.count);
    size_t first = std::min(taken, s.capacity() - s.head);
    if (first > 0) std::memcpy(buffer, s.buffer.data() + s.head, first);
    if (taken > first) std::memcpy(buffer + first, s.buffer.data(), taken - first);
    s.head = (s.head + taken) % s.capacity();
    s.count -= taken;
    // Posted only when the writer may be waiting, not after each read; a read that takes nothing
    // frees no room and posts nothing.
    if (taken > 0 && (wasFull || s.spaceWanted) && s.outputStatus == StreamStatus::Open) {
      s.spaceWanted = false;
      s.postEvent(StreamEvent::HasSpaceAvailable);
    }
    return static_cast<long>(taken);
  }

  bool hasBytesAvailable() const override {
    std::lock_guard lock(state_->mutex);
    return state_->inputStatus == StreamStatus::Open && state_->count > 0;
  }

  void setReadabilityHandler(std::function<void()> handler) override {
    std::lock_guard lock(state_->mutex);
    state_->readabilityHandler = std::move(handler);
  }

 private:
  std::shared_ptr<PairState> state_;
};

void PairState::postOpenCompletedIfReady() {
  if (openCompletedPosted || outputStatus != StreamStatus::Open ||
      inputStatus != StreamStatus::Open) {
    return;
  }
  openCompletedPosted = true;
  postEvent(StreamEvent::OpenCompleted);
  // A writer that filled the buffer before the reader opened gets this event later, from the read
  // that frees room.
  if (count < capacity()) postEvent(StreamEvent::HasSpaceAvailable);
}

void PairState::postEvent(StreamEvent event) {
  if (!poster) return;
  std::weak_ptr<BoundOutputStream> weakOutput = output;
  std::weak_ptr<PairState> weakState = weak_from_this();
  poster([weakOutput, weakState, event] {
    auto stream = weakOutput.lock();
    auto state = weakState.lock();
    if (!stream || !state) return;
    std::shared_ptr<StreamDelegate> target;
    {
      std::lock_guard lock(state->mutex);
      // A closed stream reports nothing more, like one removed from its run loop.
      if (state->outputStatus != StreamStatus::Open) return;
      // The strong pointer keeps the delegate alive through the call, which is made unlocked so
      // that it may write or close.
      target = state->delegate.lock();
    }
    if (target) target->handleEvent(*stream, event);
  });
}

}  // namespace

BoundStreamPair BoundStreamPair::create(size_t bufferSize, CallbackPoster poster) {
  auto state = std::make_shared<PairState>(bufferSize, std::move(poster));
  auto output = std::make_shared<BoundOutputStream>(state);
  state->output = output;
  return BoundStreamPair{std::make_shared<BoundInputStream>(state), output};
}

}  // namespace platform
