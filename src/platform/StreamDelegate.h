#pragma once

#include "platform/StreamStatus.h"

namespace platform {

class OutputStream;

// Receives the events of an output stream, on the thread its stream delivers to (the main run
// loop). Held weakly by the stream.
class StreamDelegate {
 public:
  virtual ~StreamDelegate() = default;
  virtual void handleEvent(OutputStream& stream, StreamEvent event) = 0;
};

}  // namespace platform
