/*
 * Wraps one libmpg123 handle in feed mode: the constructor fixes the output to 16-bit samples, and
 * decode pushes bytes in and drains every frame that is ready. Input left incomplete stays in the
 * handle for the next call, so packets must arrive in stream order. A null handle marks a failed
 * setup.
 */
#include "platform/audio/Mp3Decoder.h"

#include <mpg123.h>

#include <mutex>

#include "platform/Log.h"

namespace platform {
namespace {

bool initLibrary() {
  static std::once_flag once;
  static bool ok = false;
  // Threads arriving during the first call wait for it, then all read the same result.
  std::call_once(once, [] {
    // Deprecated and a no-op in recent versions; older ones need it once per process.
    ok = mpg123_init() == MPG123_OK;
  });
  return ok;
}

}  // namespace

Mp3Decoder::Mp3Decoder() {
  if (!initLibrary()) return;
  int error = MPG123_OK;
  handle_ = mpg123_new(nullptr, &error);
  if (handle_ == nullptr) {
    ZUB_LOG_ERROR("MP3 decoder: %s", mpg123_plain_strerror(error));
    return;
  }
  mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // 16-bit samples at the stream's own rate and channel count.
  mpg123_format_none(handle_);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  // Allows every rate the library lists, mono or stereo, in this one encoding; decode relies on it
  // when it reads the output as int16_t.
  for (size_t i = 0; i < count; ++i) {
    mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  if (mpg123_open_feed(handle_) != MPG123_OK) {
    ZUB_LOG_ERROR("MP3 decoder: %s", mpg123_strerror(handle_));
    mpg123_delete(handle_);
    handle_ = nullptr;
  }
}

Mp3Decoder::~Mp3Decoder() {
  if (handle_ != nullptr) mpg123_delete(handle_);
}

bool Mp3Decoder::decode(const uint8_t* bytes, size_t size, std::vector<int16_t>& samples) {
  if (handle_ == nullptr) return false;
  if (size > 0 && mpg123_feed(handle_, bytes, size) != MPG123_OK) return false;
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t audioBytes = 0;
    const int result = mpg123_decode_frame(handle_, &frame, &audio, &audioBytes);
    // A format change is reported without audio, so the layout is noted and the loop asks again
    // for the frame itself.
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      mpg123_getformat(handle_, &rate, &channels, &encoding);
      sampleRate_ = static_cast<uint32_t>(rate);
      channels_ = static_cast<uint32_t>(channels);
      continue;
    }
    // Needing more input is the normal way out, not an error.
    if (result == MPG123_NEED_MORE || result == MPG123_DONE) return true;
    if (result != MPG123_OK) {
      ZUB_LOG_ERROR("MP3 decoder: %s", mpg123_strerror(handle_));
      return false;
    }
    const auto* pcm = reinterpret_cast<const int16_t*>(audio);
    // The library owns `audio` and reuses it, hence the copy. The size is in bytes over all
    // channels: 1152 stereo frames are 4608 bytes, so 2304 values.
    samples.insert(samples.end(), pcm, pcm + audioBytes / sizeof(int16_t));
  }
}

}  // namespace platform
