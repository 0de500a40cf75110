/*
 * Plays 16-bit samples by pushing them onto SDL's own queue for one device, so no audio callback
 * is involved. open() has to succeed before write() has an effect: while device_ is 0, write(),
 * discard() and close() do nothing. Start times are ignored, and samples play in the order they
 * were queued.
 */
#include "platform/audio/SdlAudioOutputSink.h"

#include <SDL.h>

#include "platform/Log.h"
#include "platform/audio/SdlAudioSubsystem.h"

namespace platform {

SdlAudioOutputSink::~SdlAudioOutputSink() { close(); }

AudioStatus SdlAudioOutputSink::open(uint32_t sampleRate, uint32_t channels) {
  if (!SdlAudioSubsystem::start()) return kAudioStatusNoDevice;
  close();
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(sampleRate);
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 1024;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    ZUB_LOG_INFO("Audio output: no speakers: %s", SDL_GetError());
    return kAudioStatusNoDevice;
  }
  channels_ = channels;
  // SDL opens a device paused; without this call the queued samples would not play.
  SDL_PauseAudioDevice(device_, 0);
  return kAudioStatusOk;
}

void SdlAudioOutputSink::write(const int16_t* samples, size_t frames, double /*startTime*/) {
  if (device_ == 0) return;
  // SDL counts bytes over all channels: 480 stereo frames are 480 * 2 * 2 = 1920 bytes.
  SDL_QueueAudio(device_, samples, static_cast<Uint32>(frames * channels_ * sizeof(int16_t)));
}

void SdlAudioOutputSink::discard(double /*time*/) {
  if (device_ != 0) SDL_ClearQueuedAudio(device_);
}

void SdlAudioOutputSink::close() {
  if (device_ == 0) return;
  // Lets what is queued play out before the device goes (a device that stalls is not waited
  // for beyond ten seconds).
  for (int waited = 0; SDL_GetQueuedAudioSize(device_) > 0 && waited < 1000; ++waited) {
    SDL_Delay(10);
  }
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

}  // namespace platform
