#pragma once

#include <cstdint>

namespace platform {

// Result of an audio-queue operation: 0 for success, otherwise a status code.
using AudioStatus = int32_t;

inline constexpr AudioStatus kAudioStatusOk = 0;
// The queue cannot deliver the asked format ('fmt?').
inline constexpr AudioStatus kAudioStatusUnsupportedFormat = 0x666D743F;
// No input device, or the input file cannot be read ('!dev').
inline constexpr AudioStatus kAudioStatusNoDevice = 0x21646576;
// The input device of a running queue went away (unplugged) ('lost').
inline constexpr AudioStatus kAudioStatusDeviceLost = 0x6C6F7374;
// A call that does not fit the queue's state (a bad buffer index, a start after dispose).
inline constexpr AudioStatus kAudioStatusInvalidState = -66671;
// A buffer size of 0 or beyond what the queue offers.
inline constexpr AudioStatus kAudioStatusInvalidParameter = -50;

// The stream parser does not read files of the hinted type ('typ?').
inline constexpr AudioStatus kAudioFileStreamUnsupportedFileType = 0x7479703F;
// The parser has no such property, or not yet ('pty?').
inline constexpr AudioStatus kAudioFileStreamUnsupportedProperty = 0x7074793F;
// The parser was used after it was closed.
inline constexpr AudioStatus kAudioFileStreamInvalidFile = 0x64746121;  // 'dta!'
// An output queue was given a buffer it did not allocate, or an empty one.
inline constexpr AudioStatus kAudioQueueInvalidBuffer = -66687;
inline constexpr AudioStatus kAudioQueueBufferEmpty = -66686;
// The output cannot be opened or the audio cannot be decoded.
inline constexpr AudioStatus kAudioQueueCannotStart = -66681;

}  // namespace platform
