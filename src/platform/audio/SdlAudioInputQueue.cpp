/*
 * Captures microphone sound through SDL2 and passes it to the base class's deliver on SDL's audio
 * thread. create opens the default device, which SDL leaves paused; startSource lets it run, and
 * stopSource closes it for good. A zero device_ means there is nothing open, and the start, stop
 * and destruction paths all depend on that.
 */
#include "platform/audio/SdlAudioInputQueue.h"

#include <SDL.h>

#include "platform/Log.h"
#include "platform/audio/SdlAudioSubsystem.h"

namespace platform {

bool SdlAudioInputQueue::hasDevice() {
  if (!SdlAudioSubsystem::start()) return false;
  // -1: the backend cannot list its devices; opening the default one may still work.
  return SDL_GetNumAudioDevices(1) != 0;
}

std::shared_ptr<SdlAudioInputQueue> SdlAudioInputQueue::create(const AudioFormat& format,
                                                               InputCallback callback,
                                                               AudioStatus& status) {
  // Passing the format's own rate leaves only the mono 16-bit layout to be checked. The negated
  // comparison refuses NaN as well as rates below 1, which the int cast further down would turn
  // into 0.
  if (!format.isMono16Bit(format.sampleRate) || !(format.sampleRate >= 1)) {
    status = kAudioStatusUnsupportedFormat;
    return nullptr;
  }
  if (!SdlAudioSubsystem::start()) {
    status = kAudioStatusNoDevice;
    return nullptr;
  }
  std::shared_ptr<SdlAudioInputQueue> queue(new SdlAudioInputQueue(format, std::move(callback)));
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.sampleRate);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = &SdlAudioInputQueue::onAudio;
  // SDL holds a plain pointer, so the device must be closed before the queue is destroyed.
  want.userdata = queue.get();
  SDL_AudioSpec have{};
  // The final 0 permits no deviation from `want`: SDL converts where the hardware differs, so the
  // callback receives the requested format.
  queue->device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
  if (queue->device_ == 0) {
    // A machine without a microphone is no fault of the program: the caller tells the user.
    ZUB_LOG_WARNING("Audio input: no microphone: %s", SDL_GetError());
    status = kAudioStatusNoDevice;
    return nullptr;
  }
  status = kAudioStatusOk;
  return queue;
}

SdlAudioInputQueue::SdlAudioInputQueue(const AudioFormat& format, InputCallback callback)
    : AudioInputQueue(format, std::move(callback)) {}

SdlAudioInputQueue::~SdlAudioInputQueue() {
  stop();
  // Covers a device still open after stop(); stopSource zeroes device_, so it is not closed twice.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

bool SdlAudioInputQueue::isDeviceLost() const {
  if (AudioInputQueue::isDeviceLost()) return true;
  // SDL reports an unplugged device as stopped, while one that is merely paused has a status of
  // its own.
  return device_ != 0 && isRunning() && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

AudioStatus SdlAudioInputQueue::startSource() {
  // Refuses a start before buffers have a size, and after stopSource, since the device is not
  // reopened.
  if (device_ == 0 || bufferSize() == 0) return kAudioStatusInvalidState;
  SDL_PauseAudioDevice(device_, 0);
  return kAudioStatusOk;
}

void SdlAudioInputQueue::stopSource() {
  // Because closing waits for the audio thread, this must not run inside the input callback.
  if (device_ == 0) return;
  // Closing waits for the device's thread: no callback runs afterwards.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlAudioInputQueue::onAudio(void* context, uint8_t* stream, int length) {
  if (length > 0) static_cast<SdlAudioInputQueue*>(context)->deliver(stream, length);
}

}  // namespace platform
