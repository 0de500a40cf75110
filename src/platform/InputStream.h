#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/StreamStatus.h"

namespace platform {

// A source of bytes read without blocking, for instance a streamed request body that the HTTP
// client reads on its network thread. Implementations are safe to read on one thread while
// another thread closes them.
//
// A reader asks hasBytesAvailable() before read(): read() never waits. When nothing is available
// and streamStatus() is not AtEnd, Closed or Error, more bytes will come: the readability handler
// is called (on any thread) when they do, when the end is reached or when the stream fails.
class InputStream {
 public:
  virtual ~InputStream() = default;

  virtual void open() = 0;
  virtual void close() = 0;
  virtual StreamStatus streamStatus() const = 0;

  // Copies up to `maxLength` available bytes into `buffer`. Returns the count, 0 at the end of the
  // stream or when nothing is available yet, or -1 when the stream has failed or is not open.
  virtual long read(uint8_t* buffer, size_t maxLength) = 0;
  virtual bool hasBytesAvailable() const = 0;

  // The reader's wake-up: called on any thread after bytes arrive, the end is reached, the
  // stream fails or someone else closes it. Must be quick and must not read. An empty function
  // removes it.
  virtual void setReadabilityHandler(std::function<void()> handler) = 0;
};

}  // namespace platform
