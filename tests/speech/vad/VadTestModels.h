#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "speech/vad/KFVadModel.h"

namespace vadtest {

// A crafted model that reads a frame as speech when the latest window is loud: the latest
// stacked frame's normalised log energies, summed, drive one hidden unit of each layer. With
// windows of digital silence the speech/non-speech ratio is about e^-20, with loud noise e^20.
inline std::unique_ptr<KFVadModel> loudnessModel() {
  auto model = std::make_unique<KFVadModel>();
  for (int b = 0; b < kKFVadBands; ++b) model->featureScales[b] = 1.0f;
  const int latest = (kKFVadStackedFrames - 1) * kKFVadBands;
  // Layer 1: 0.05 * sum(f) - 5, scale 1e-7.
  for (int b = 0; b < kKFVadBands; ++b) {
    model->floatWeights1[latest + b] = 0.05f;
    model->quantWeights1[latest + b] = 250;
  }
  model->floatBiases1[0] = -5.0f;
  model->quantBiases1[0] = -50000000;
  // Layer 2: 20 * h - 10, scale 1e-6.
  model->floatWeights2[0] = 20.0f;
  model->quantWeights2[0] = 10000;
  model->floatBiases2[0] = -10.0f;
  model->quantBiases2[0] = -10000000;
  // Layer 3: non-speech -(20 h - 10), speech 20 h - 10, scale 1e-6.
  model->floatWeights3[0] = -20.0f;
  model->floatWeights3[kKFVadHidden] = 20.0f;
  model->floatBiases3 = {10.0f, -10.0f};
  model->quantWeights3[0] = -10000;
  model->quantWeights3[kKFVadHidden] = 10000;
  model->quantBiases3 = {10000000, -10000000};
  model->quantScales = {1e-7f, 1e-6f, 1e-6f};
  return model;
}

// A model whose non-speech output is exactly 0 for every input (softmax of -200 and 200).
inline std::unique_ptr<KFVadModel> certainSpeechModel() {
  auto model = std::make_unique<KFVadModel>();
  model->quantBiases3 = {-2000000000, 2000000000};
  model->floatBiases3 = {-200.0f, 200.0f};
  model->quantScales = {1e-7f, 1e-7f, 1e-7f};
  return model;
}

// Deterministic loud noise (uniform in about +-8000) or digital silence, 160 samples a frame.
class Audio {
 public:
  std::vector<int16_t> loud(int frames) {
    std::vector<int16_t> samples(frames * 160);
    for (auto& s : samples) {
      seed_ = seed_ * 1664525u + 1013904223u;
      s = static_cast<int16_t>((static_cast<int32_t>(seed_ >> 16) - 32768) % 8000);
      if (s == 0) s = 1;
    }
    return samples;
  }
  static std::vector<int16_t> silence(int frames) { return std::vector<int16_t>(frames * 160, 0); }

 private:
  uint32_t seed_ = 12345;
};

inline std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace vadtest

namespace vadtest {

// A dense model of random weights, the size of a trained one. With `bounded`, every quantised
// row's worst-case sum (32768 * sum |W|) fits in int32, as a trained model's should; without,
// weights span the whole int16 range and accumulators can saturate.
inline std::unique_ptr<KFVadModel> denseModel(bool bounded, uint32_t seed = 99) {
  auto model = std::make_unique<KFVadModel>();
  uint32_t state = seed;
  auto next = [&state](int32_t limit) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(2 * limit + 1)) - limit;
  };
  for (int b = 0; b < kKFVadBands; ++b) {
    model->initialRunningMean[b] = 18.0f;
    model->featureScales[b] = 0.4f;
    model->featureOffsets[b] = 0.1f * static_cast<float>(b % 3);
  }
  const int32_t limit1 = bounded ? 340 : 32767;
  const int32_t limit2 = bounded ? 2000 : 32767;
  for (auto& w : model->quantWeights1) w = static_cast<int16_t>(next(limit1));
  for (auto& w : model->quantWeights2) w = static_cast<int16_t>(next(limit2));
  for (auto& w : model->quantWeights3) w = static_cast<int16_t>(next(limit2));
  for (auto& b : model->quantBiases1) b = next(1000000);
  for (auto& b : model->quantBiases2) b = next(1000000);
  for (auto& b : model->quantBiases3) b = next(1000000);
  model->quantScales = {4e-7f, 1e-6f, 1e-6f};
  for (size_t i = 0; i < model->floatWeights1.size(); ++i) {
    model->floatWeights1[i] = model->quantWeights1[i] * 2000.0f * model->quantScales[0];
  }
  for (size_t i = 0; i < model->floatWeights2.size(); ++i) {
    model->floatWeights2[i] = model->quantWeights2[i] * 2000.0f * model->quantScales[1];
  }
  for (size_t i = 0; i < model->floatWeights3.size(); ++i) {
    model->floatWeights3[i] = model->quantWeights3[i] * 2000.0f * model->quantScales[2];
  }
  return model;
}

}  // namespace vadtest
