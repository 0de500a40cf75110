#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/StreamDelegate.h"
#include "platform/StreamStatus.h"

namespace platform {

// A sink of bytes written without blocking: the writing end of a bound stream pair. Its events
// reach the delegate on the main run loop. Main loop only (the paired input stream is read on
// another thread).
class OutputStream {
 public:
  virtual ~OutputStream() = default;

  virtual void open() = 0;
  // Ends the stream: the reader gets the bytes already written, then the end. Idempotent.
  virtual void close() = 0;
  virtual StreamStatus streamStatus() const = 0;

  // True while the stream is open and has room for at least one byte.
  virtual bool hasSpaceAvailable() const = 0;
  // Copies as many of `length` bytes as fit and returns their number (0 when full); -1 when the
  // stream is not open or has failed. Never waits.
  virtual long write(const uint8_t* bytes, size_t length) = 0;

  virtual void setDelegate(std::weak_ptr<StreamDelegate> delegate) = 0;
};

}  // namespace platform
