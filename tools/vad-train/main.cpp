// zub-vad-train: the detector's own front end and network for the training pipeline
// (tools/vad-train/pipeline.py), so that training and run time see the same bits.
//
//   zub-vad-train features NORM.f32 CLIPS.s16 CLIPS.len OUT.f32
//     NORM holds 60 float32: initial running mean, feature offsets, feature scales (20 each).
//     CLIPS.s16 holds 16 kHz 16-bit clips back to back, CLIPS.len their sample counts (int64).
//     Each clip runs through a fresh detector; for every 10 ms frame from the third on (one new
//     feature frame each) OUT receives 41 float32: the 20 log band energies of the window, the
//     20 normalised features the network sees, and 1 when the window was digital silence.
//   zub-vad-train decide MODEL.bin THRESHOLD CLIPS.s16 CLIPS.len OUT.u8
//     MODEL holds every table of a KFVadModel in declaration order (native byte order). OUT
//     receives one byte per 10 ms frame of every clip: the detector's decision (0 or 1) followed
//     by nothing else; the quantised network runs, as in the product.
// Files are plain binary, written by and for the pipeline only. Any thread (single-threaded).

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "speech/vad/KFVad.h"
#include "speech/vad/KFVadInternal.h"

namespace {

constexpr int32_t kRate = 16000;
constexpr int32_t kFrame = 160;
constexpr int32_t kWindow = 400;

template <typename T>
bool readAll(const char* path, std::vector<T>& out) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (size < 0 || size % static_cast<long>(sizeof(T)) != 0) {
    std::fclose(file);
    return false;
  }
  out.resize(static_cast<size_t>(size) / sizeof(T));
  const bool ok = std::fread(out.data(), sizeof(T), out.size(), file) == out.size();
  std::fclose(file);
  return ok;
}

template <typename T>
bool writeAll(const char* path, const std::vector<T>& data) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data.data(), sizeof(T), data.size(), file) == data.size();
  return std::fclose(file) == 0 && ok;
}

struct Clips {
  std::vector<int16_t> samples;
  std::vector<int64_t> lengths;
};

bool readClips(const char* samplesPath, const char* lengthsPath, Clips& clips) {
  if (!readAll(samplesPath, clips.samples) || !readAll(lengthsPath, clips.lengths)) return false;
  int64_t total = 0;
  for (int64_t length : clips.lengths) {
    if (length < 0) return false;
    total += length;
  }
  return total == static_cast<int64_t>(clips.samples.size());
}

struct HandleDeleter {
  void operator()(WebRtcVadInst* handle) const { KFVadFree(handle); }
};
using Handle = std::unique_ptr<WebRtcVadInst, HandleDeleter>;

Handle makeDetector(const KFVadModel& model) {
  WebRtcVadInst* raw = nullptr;
  if (KFVadCreate(&raw) != 0) {
    KFVadFree(raw);
    return nullptr;
  }
  Handle handle(raw);
  if (KFVadInitWithModel(raw, model) != 0) return nullptr;
  return handle;
}

int features(char** argv) {
  std::vector<float> norm;
  Clips clips;
  if (!readAll(argv[0], norm) || norm.size() != 3 * kKFVadBands) {
    std::fprintf(stderr, "zub-vad-train: bad normalisation file %s\n", argv[0]);
    return 2;
  }
  if (!readClips(argv[1], argv[2], clips)) {
    std::fprintf(stderr, "zub-vad-train: bad clips %s / %s\n", argv[1], argv[2]);
    return 2;
  }
  auto model = std::make_unique<KFVadModel>();
  for (int b = 0; b < kKFVadBands; ++b) {
    model->initialRunningMean[b] = norm[b];
    model->featureOffsets[b] = norm[kKFVadBands + b];
    model->featureScales[b] = norm[2 * kKFVadBands + b];
  }
  // A second detector only lends its front end for the raw energies of each window.
  Handle raw = makeDetector(*model);
  if (!raw) return 1;
  std::vector<float> out;
  const int16_t* clip = clips.samples.data();
  float window[kWindow];
  float energies[kKFVadBands];
  float normalised[kKFVadBands];
  for (int64_t length : clips.lengths) {
    Handle detector = makeDetector(*model);
    if (!detector) return 1;
    const int64_t frames = length / kFrame;
    for (int64_t t = 0; t < frames; ++t) {
      KFVadProcess(detector.get(), kRate, clip + t * kFrame, kFrame);
      if (t < 2) continue;
      const int64_t start = (t - 2) * kFrame;
      for (int i = 0; i < kWindow; ++i) window[i] = static_cast<float>(clip[start + i]);
      const bool silent = KFVadComputeFeatures(raw->state, window, energies);
      if (!KFVadLatestFeatures(detector.get(), normalised)) return 1;
      out.insert(out.end(), energies, energies + kKFVadBands);
      out.insert(out.end(), normalised, normalised + kKFVadBands);
      out.push_back(silent ? 1.0f : 0.0f);
    }
    clip += length;
  }
  if (!writeAll(argv[3], out)) {
    std::fprintf(stderr, "zub-vad-train: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

template <typename T, size_t N>
bool readTable(FILE* file, std::array<T, N>& table) {
  return std::fread(table.data(), sizeof(T), N, file) == N;
}

bool readModel(const char* path, KFVadModel& model) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = readTable(file, model.initialRunningMean) && readTable(file, model.featureOffsets) &&
            readTable(file, model.featureScales) && readTable(file, model.floatWeights1) &&
            readTable(file, model.floatBiases1) && readTable(file, model.floatWeights2) &&
            readTable(file, model.floatBiases2) && readTable(file, model.floatWeights3) &&
            readTable(file, model.floatBiases3) && readTable(file, model.quantWeights1) &&
            readTable(file, model.quantBiases1) && readTable(file, model.quantWeights2) &&
            readTable(file, model.quantBiases2) && readTable(file, model.quantWeights3) &&
            readTable(file, model.quantBiases3) && readTable(file, model.quantScales);
  ok = ok && std::fgetc(file) == EOF;
  std::fclose(file);
  return ok;
}

int decide(char** argv) {
  auto model = std::make_unique<KFVadModel>();
  if (!readModel(argv[0], *model)) {
    std::fprintf(stderr, "zub-vad-train: bad model file %s\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const float threshold = std::strtof(argv[1], &end);
  if (end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "zub-vad-train: bad threshold %s\n", argv[1]);
    return 2;
  }
  Clips clips;
  if (!readClips(argv[2], argv[3], clips)) {
    std::fprintf(stderr, "zub-vad-train: bad clips %s / %s\n", argv[2], argv[3]);
    return 2;
  }
  std::vector<uint8_t> out;
  const int16_t* clip = clips.samples.data();
  for (int64_t length : clips.lengths) {
    Handle detector = makeDetector(*model);
    if (!detector || KFVadSetThreshold(detector.get(), threshold) != 0) return 1;
    for (int64_t t = 0; t < length / kFrame; ++t)
      out.push_back(KFVadProcess(detector.get(), kRate, clip + t * kFrame, kFrame) == 1 ? 1 : 0);
    clip += length;
  }
  if (!writeAll(argv[4], out)) {
    std::fprintf(stderr, "zub-vad-train: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: zub-vad-train features NORM.f32 CLIPS.s16 CLIPS.len OUT.f32\n"
               "       zub-vad-train decide MODEL.bin THRESHOLD CLIPS.s16 CLIPS.len OUT.u8\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "features") == 0) return features(argv + 2);
  if (argc == 7 && std::strcmp(argv[1], "decide") == 0) return decide(argv + 2);
  return usage();
}
