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
#include <utility>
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

// Clips read one at a time from a file of clips back to back, so that a training set of many
// gigabytes never sits in memory whole.
class ClipReader {
 public:
  ~ClipReader() {
    if (file_ != nullptr) std::fclose(file_);
  }

  bool open(const char* samplesPath, const char* lengthsPath) {
    if (!readAll(lengthsPath, lengths_)) return false;
    file_ = std::fopen(samplesPath, "rb");
    if (file_ == nullptr || std::fseek(file_, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file_);
    if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    int64_t total = 0;
    for (int64_t length : lengths_) {
      if (length < 0) return false;
      total += length;
    }
    return total * static_cast<int64_t>(sizeof(int16_t)) == size;
  }

  // The next clip into `clip`; false after the last one or on a failed read.
  bool next(std::vector<int16_t>& clip) {
    if (failed_ || next_ == lengths_.size()) return false;
    clip.resize(static_cast<size_t>(lengths_[next_++]));
    failed_ = std::fread(clip.data(), sizeof(int16_t), clip.size(), file_) != clip.size();
    return !failed_;
  }

  // Whether every clip was read.
  bool finished() const { return !failed_ && next_ == lengths_.size(); }

 private:
  FILE* file_ = nullptr;
  std::vector<int64_t> lengths_;
  size_t next_ = 0;
  bool failed_ = false;
};

// An output file filled a clip at a time, written under a temporary name and renamed into place
// once complete.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)), temp_(path_ + ".tmp") {}
  ~OutputFile() {
    if (file_ != nullptr) {
      std::fclose(file_);
      std::remove(temp_.c_str());
    }
  }

  bool open() { return (file_ = std::fopen(temp_.c_str(), "wb")) != nullptr; }

  template <typename T>
  bool write(const std::vector<T>& data) {
    return std::fwrite(data.data(), sizeof(T), data.size(), file_) == data.size();
  }

  bool commit() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed && std::rename(temp_.c_str(), path_.c_str()) == 0;
  }

 private:
  std::string path_;
  std::string temp_;
  FILE* file_ = nullptr;
};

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

// Runs `perClip` over every clip of a file of clips (CLIPS.s16 and CLIPS.len), and writes what it
// puts in `out` for each clip to `outPath`, one clip after another. Returns the tool's exit status.
template <typename T, typename PerClip>
int forEachClip(const char* samplesPath, const char* lengthsPath, const char* outPath,
                PerClip perClip) {
  ClipReader clips;
  if (!clips.open(samplesPath, lengthsPath)) {
    std::fprintf(stderr, "zub-vad-train: bad clips %s / %s\n", samplesPath, lengthsPath);
    return 2;
  }
  OutputFile output(outPath);
  if (!output.open()) {
    std::fprintf(stderr, "zub-vad-train: cannot write %s\n", outPath);
    return 1;
  }
  std::vector<int16_t> clip;
  std::vector<T> out;
  while (clips.next(clip)) {
    out.clear();
    if (!perClip(clip, out)) return 1;
    if (!output.write(out)) {
      std::fprintf(stderr, "zub-vad-train: cannot write %s\n", outPath);
      return 1;
    }
  }
  if (!clips.finished()) {
    std::fprintf(stderr, "zub-vad-train: cannot read %s\n", samplesPath);
    return 1;
  }
  if (!output.commit()) {
    std::fprintf(stderr, "zub-vad-train: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}

int features(char** argv) {
  std::vector<float> norm;
  if (!readAll(argv[0], norm) || norm.size() != 3 * kKFVadBands) {
    std::fprintf(stderr, "zub-vad-train: bad normalisation file %s\n", argv[0]);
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
  float window[kWindow];
  float energies[kKFVadBands];
  float normalised[kKFVadBands];
  return forEachClip<float>(
      argv[1], argv[2], argv[3], [&](const std::vector<int16_t>& clip, std::vector<float>& out) {
        Handle detector = makeDetector(*model);
        if (!detector) return false;
        const int64_t frames = static_cast<int64_t>(clip.size()) / kFrame;
        for (int64_t t = 0; t < frames; ++t) {
          KFVadProcess(detector.get(), kRate, clip.data() + t * kFrame, kFrame);
          if (t < 2) continue;
          const int64_t start = (t - 2) * kFrame;
          for (int i = 0; i < kWindow; ++i) window[i] = static_cast<float>(clip[start + i]);
          const bool silent = KFVadComputeFeatures(raw->state, window, energies);
          if (!KFVadLatestFeatures(detector.get(), normalised)) return false;
          out.insert(out.end(), energies, energies + kKFVadBands);
          out.insert(out.end(), normalised, normalised + kKFVadBands);
          out.push_back(silent ? 1.0f : 0.0f);
        }
        return true;
      });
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
  return forEachClip<uint8_t>(
      argv[2], argv[3], argv[4], [&](const std::vector<int16_t>& clip, std::vector<uint8_t>& out) {
        Handle detector = makeDetector(*model);
        if (!detector || KFVadSetThreshold(detector.get(), threshold) != 0) return false;
        for (size_t t = 0; t < clip.size() / kFrame; ++t) {
          const int decision =
              KFVadProcess(detector.get(), kRate, clip.data() + t * kFrame, kFrame);
          out.push_back(decision == 1 ? 1 : 0);
        }
        return true;
      });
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
