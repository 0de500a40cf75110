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
// A call that does not fit the queue's state (a bad buffer index, a start after dispose).
inline constexpr AudioStatus kAudioStatusInvalidState = -66671;
// A buffer size of 0 or beyond what the queue offers.
inline constexpr AudioStatus kAudioStatusInvalidParameter = -50;

}  // namespace platform
