/*
 * Turns text into mono MP3: espeak-ng passes PCM to a callback that gathers it in a vector, and
 * LAME then encodes the whole vector. The callback finds its vector through a global, so one mutex
 * admits a single synthesis at a time. Encoding uses a LAME handle of its own and runs outside
 * that mutex.
 */
#include "SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>
#include <lame/lame.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace standin {
namespace {

std::mutex gSynthesisMutex;
std::vector<int16_t>* gTarget = nullptr;  // under gSynthesisMutex

// Returning 0 tells espeak-ng to go on; a null `wav` marks the end of synthesis.
int onSynthesis(short* wav, int count, espeak_EVENT*) {
  if (wav != nullptr && count > 0 && gTarget != nullptr)
    gTarget->insert(gTarget->end(), wav, wav + count);
  return 0;
}

// Call with gSynthesisMutex held. A positive rate is kept for later calls, while a start that
// returned -1 is tried again.
int initialise() {
  static int rate = -1;
  if (rate == -1) {
    rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate > 0) {
      espeak_SetSynthCallback(onSynthesis);
      if (espeak_SetVoiceByName("en") != EE_OK) std::fprintf(stderr, "standin: no English voice\n");
    } else {
      std::fprintf(stderr, "standin: espeak-ng cannot start\n");
    }
  }
  return rate;
}

}  // namespace

std::vector<int16_t> SpeechSynthesizer::samples(const std::string& text, int& sampleRate) {
  std::lock_guard lock(gSynthesisMutex);
  std::vector<int16_t> out;
  sampleRate = initialise();
  if (sampleRate <= 0) return out;
  gTarget = &out;
  // The size includes the terminating zero.
  espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
               nullptr);
  // Synthesis must have finished before gTarget is cleared and `out` is returned.
  espeak_Synchronize();
  gTarget = nullptr;
  return out;
}

std::string SpeechSynthesizer::encode(const std::vector<int16_t>& samples, int sampleRate) {
  lame_global_flags* lame = lame_init();
  if (lame == nullptr) return {};
  lame_set_in_samplerate(lame, sampleRate);
  lame_set_out_samplerate(lame, sampleRate);
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  lame_set_brate(lame, 32);
  lame_set_VBR(lame, vbr_off);
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_quality(lame, 5);
  std::string out;
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return out;
  }
  constexpr size_t kChunk = 8192;
  // LAME's worst case is 1.25 bytes per sample plus 7200, here 10240 + 7200 = 17440 bytes.
  std::vector<unsigned char> buffer(kChunk * 5 / 4 + 7200);
  for (size_t at = 0; at < samples.size(); at += kChunk) {
    const int count = static_cast<int>(std::min(kChunk, samples.size() - at));
    // lame reads the left channel only for mono input.
    std::vector<short> chunk(samples.begin() + static_cast<std::ptrdiff_t>(at),
                             samples.begin() + static_cast<std::ptrdiff_t>(at) + count);
    const int written = lame_encode_buffer(lame, chunk.data(), chunk.data(), count, buffer.data(),
                                           static_cast<int>(buffer.size()));
    if (written < 0) break;
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(written));
  }
  // LAME holds back samples until a frame is full, so without the flush the end of the speech
  // would be lost.
  const int flushed = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
  if (flushed > 0)
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(flushed));
  lame_close(lame);
  return out;
}

std::string SpeechSynthesizer::mp3(const std::string& text) {
  int rate = 0;
  std::vector<int16_t> pcm = samples(text, rate);
  if (rate <= 0 || pcm.empty()) return {};
  return encode(pcm, rate);
}

}  // namespace standin
