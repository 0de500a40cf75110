#pragma once

#include <array>
#include <cstdint>

// Sizes of the detector's front end and network.
inline constexpr int kKFVadBands = 20;          // log mel-band energies per feature frame
inline constexpr int kKFVadStackedFrames = 19;  // feature frames stacked into one network input
inline constexpr int kKFVadInputs = kKFVadBands * kKFVadStackedFrames;  // 380
inline constexpr int kKFVadHidden = 64;
inline constexpr int kKFVadOutputs = 2;  // [0] non-speech, [1] speech

// The trained data of the detector: feature normalisation and the network in its two forms.
// Matrices are row-major with one row per output: weight (i, j) of a layer with J inputs is
// element i * J + j. The quantised form holds int16 weights close to the float weight /
// (2000 * s) and int32 biases close to the float bias / s, s being the layer's dequantisation
// scale in `quantScales`.
//
// A model is plain constant data; the detector keeps a pointer to it, so it must outlive every
// handle initialised with it. Tests build small crafted models of their own.
struct KFVadModel {
  std::array<float, kKFVadBands> initialRunningMean{};
  std::array<float, kKFVadBands> featureOffsets{};
  std::array<float, kKFVadBands> featureScales{};

  std::array<float, kKFVadHidden * kKFVadInputs> floatWeights1{};
  std::array<float, kKFVadHidden> floatBiases1{};
  std::array<float, kKFVadHidden * kKFVadHidden> floatWeights2{};
  std::array<float, kKFVadHidden> floatBiases2{};
  std::array<float, kKFVadOutputs * kKFVadHidden> floatWeights3{};
  std::array<float, kKFVadOutputs> floatBiases3{};

  std::array<int16_t, kKFVadHidden * kKFVadInputs> quantWeights1{};
  std::array<int32_t, kKFVadHidden> quantBiases1{};
  std::array<int16_t, kKFVadHidden * kKFVadHidden> quantWeights2{};
  std::array<int32_t, kKFVadHidden> quantBiases2{};
  std::array<int16_t, kKFVadOutputs * kKFVadHidden> quantWeights3{};
  std::array<int32_t, kKFVadOutputs> quantBiases3{};
  std::array<float, 3> quantScales{};
};

// Stand-in model until a trained one is built in: a crude loudness rule (the latest frame's mean
// normalised log energy well above the running mean reads as speech). It has the right shapes
// and nothing more; no behaviour of the product may be judged by it.
extern const KFVadModel kPlaceholderVadModel;

// The model that KFVadInit uses.
const KFVadModel& KFVadBuiltInModel();
