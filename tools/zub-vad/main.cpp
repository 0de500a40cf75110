// zub-vad: runs the voice-activity detector over a 16 kHz mono 16-bit WAV file as the speech
// client does (20 ms buffers through a KFVADHandler with thresholds 1.6 / 22 / 60) and prints
//   frame <index> <decision 0 or 1> [20 normalised features]   for every 10 ms frame (from 0)
//   state <new state> <seconds at the end of the buffer>       after a buffer that changed it
// The frame decisions come from a second detector fed the same frames.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "WavFile.h"
#include "speech/AudioStreamBasicDescription.h"
#include "speech/KFVADConfig.h"
#include "speech/KFVADHandler.h"
#include "speech/vad/KFVad.h"
#include "speech/vad/KFVadInternal.h"

namespace {

constexpr uint32_t kSampleRate = 16000;
constexpr size_t kFrameSamples = 160;
constexpr size_t kBufferSamples = 320;  // 20 ms

// Returns the status it is given so that main can print and exit in one statement: 0 on stdout for
// help, 2 on stderr for bad arguments.
int usage(FILE* to, int status) {
  std::fprintf(to,
               "usage: zub-vad [--features] FILE.wav\n"
               "  Runs the voice-activity detector over a 16 kHz mono 16-bit WAV file in 20 ms\n"
               "  buffers (thresholds 1.6 / 22 / 60) and prints 'frame <index> <0|1>' per 10 ms\n"
               "  frame and 'state <state> <seconds>' per state change.\n"
               "  --features  add the frame's 20 normalised features (none for frames 0 and 1)\n");
  return status;
}

// Appends a space and the shortest decimal text that reads back as the same float. to_chars writes
// no terminator, so the end comes from result.ptr.
void printFloat(std::string& line, float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  line += ' ';
  line.append(text, result.ptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool features = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--features") == 0) {
      features = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return usage(stdout, 0);
    } else if (argv[i][0] == '-' || path != nullptr) {
      std::fprintf(stderr, "zub-vad: unexpected argument '%s'\n", argv[i]);
      return usage(stderr, 2);
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return usage(stderr, 2);

  WavFile wav;
  std::string error;
  if (!WavFile::read(path, wav, error)) {
    std::fprintf(stderr, "zub-vad: %s: %s\n", path, error.c_str());
    return 2;
  }
  if (wav.sampleRate != kSampleRate || wav.channels != 1) {
    std::fprintf(stderr, "zub-vad: %s: need 16000 Hz mono, found %u Hz with %u channels\n", path,
                 wav.sampleRate, static_cast<unsigned>(wav.channels));
    return 2;
  }

  AudioStreamBasicDescription format = monoSigned16BitPcm(kSampleRate);
  auto config = KFVADConfig::init();
  KFVADHandler handler(config, format);
  handler.setup();

  WebRtcVadInst* detector = nullptr;
  // The || chain keeps the order create, init, set threshold, and stops at the first step that
  // fails. The threshold comes from the handler's own config, so both detectors share it.
  if (KFVadCreate(&detector) != 0 || KFVadInit(detector) != 0 ||
      KFVadSetThreshold(detector, config->lrtThreshold()) != 0) {
    std::fprintf(stderr, "zub-vad: cannot make a detector\n");
    KFVadFree(detector);
    return 1;
  }

  const size_t total = wav.samples.size();
  size_t nextFrame = 0;
  int64_t lastState = handler.state();
  std::string line;
  // Each pass prints the buffer's frames before handing that buffer to the handler, so a state
  // line follows the frames that led to it. The last buffer may be short.
  for (size_t start = 0; start < total; start += kBufferSamples) {
    const size_t end = std::min(total, start + kBufferSamples);
    // Only whole frames reach this detector. With 500 samples, the second buffer ends at 500:
    // frame 2 ends at 480 and runs, frame 3 would need 640 and is left out, yet the handler still
    // gets all 180 remaining samples.
    for (; (nextFrame + 1) * kFrameSamples <= end; ++nextFrame) {
      const int32_t decision = KFVadProcess(detector, static_cast<int32_t>(kSampleRate),
                                            wav.samples.data() + nextFrame * kFrameSamples,
                                            static_cast<int32_t>(kFrameSamples));
      // Any result other than 1, error codes included, prints as 0.
      line = "frame " + std::to_string(nextFrame) + ' ' + std::to_string(decision == 1 ? 1 : 0);
      float values[kKFVadBands];
      if (features && nextFrame >= 2 && KFVadLatestFeatures(detector, values)) {
        for (float v : values) printFloat(line, v);
      }
      std::puts(line.c_str());
    }
    // The length is in bytes, not samples: a full buffer is 640.
    handler.processSamples(wav.samples.data() + start, (end - start) * sizeof(int16_t));
    const int64_t state = handler.state();
    // The state is sampled once per buffer, so a change that is undone within one buffer isn't
    // printed. The time is the buffer's end: 320 samples give 0.020.
    if (state != lastState) {
      std::printf("state %lld %.3f\n", static_cast<long long>(state),
                  static_cast<double>(end) / kSampleRate);
      lastState = state;
    }
  }
  handler.tearDown();
  KFVadFree(detector);
  // Flushing here turns output that could not be written, such as on a full disk, into exit status
  // 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
