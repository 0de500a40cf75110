#pragma once

#include <cstddef>
#include <memory>

#include "platform/CallbackPoster.h"
#include "platform/InputStream.h"
#include "platform/OutputStream.h"

namespace platform {

// Two connected streams: bytes written to `output` become readable from `input`, through a buffer
// of a fixed size. The producer writes on the main loop; the consumer (typically the HTTP client,
// on its network thread) reads. Events of the output stream, posted through `poster`:
//   - OpenCompleted once the output is open and the reader has opened the input (for a request
//     body: the connection is up and the client has started reading the body);
//   - HasSpaceAvailable after OpenCompleted and whenever a read frees room in a full buffer.
// After the reader closes the input the output has no more space; bytes still in the buffer are
// dropped with it.
//
//   auto pair = BoundStreamPair::create(640);
//   pair.output->setDelegate(weak_from_this());
//   pair.output->open();
//   request.bodyStream = pair.input;        // read by the HTTP client
//   if (pair.output->hasSpaceAvailable()) pair.output->write(bytes, size);
//   pair.output->close();                    // the body ends once the buffer has drained
struct BoundStreamPair {
  std::shared_ptr<InputStream> input;
  std::shared_ptr<OutputStream> output;

  // `bufferSize` of 0 counts as 1.
  static BoundStreamPair create(size_t bufferSize, CallbackPoster poster = mainLoopPoster());
};

}  // namespace platform
