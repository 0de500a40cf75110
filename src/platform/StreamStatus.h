#pragma once

namespace platform {

// Where a stream is in its life.
enum class StreamStatus { NotOpen, Opening, Open, Reading, Writing, AtEnd, Closed, Error };

// What a stream tells its delegate.
enum class StreamEvent {
  OpenCompleted = 1,
  HasBytesAvailable = 2,
  HasSpaceAvailable = 4,
  ErrorOccurred = 8,
  EndEncountered = 16,
};

}  // namespace platform
