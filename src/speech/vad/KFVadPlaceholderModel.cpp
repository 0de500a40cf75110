/*
 * Builds a hand-set network model at compile time and hands it out by reference. Only unit 0 of
 * each hidden layer gets weights, so the latest frame's band levels follow a single path to two
 * opposed output rows. Float and quantised parameters derive from the same constants, which keeps
 * the two forms in step.
 */
#include <cmath>

#include "speech/vad/KFVadModel.h"

namespace {

constexpr int32_t roundToInt(double value) {
  return static_cast<int32_t>(value < 0 ? value - 0.5 : value + 0.5);
}

// Float weights of the crude loudness rule and scales that keep every quantised row's
// worst-case sum inside 32 bits.
constexpr float kLoudnessWeight = 0.25f;  // per band of the latest stacked frame
constexpr float kLoudnessBias = -10.0f;   // hidden unit 0 is 0.5 at a mean level of +2
constexpr float kSecondWeight = 10.0f;
constexpr float kSecondBias = -5.0f;
constexpr float kOutputWeight = 4.0f;
constexpr float kOutputBias = -2.0f;
constexpr float kScale1 = 4e-8f;
constexpr float kScale2 = 2e-7f;
constexpr float kScale3 = 1e-7f;

// The result must fit 16 bits: kSecondWeight at kScale2 gives 10 / (2000 * 2e-7) = 25000, and a
// weight above about 13.1 would pass 32767 at that scale.
constexpr int16_t quantWeight(float weight, float scale) {
  return static_cast<int16_t>(roundToInt(static_cast<double>(weight) / (2000.0 * scale)));
}
constexpr int32_t quantBias(float bias, float scale) {
  return roundToInt(static_cast<double>(bias) / scale);
}

constexpr KFVadModel makePlaceholder() {
  KFVadModel model;
  for (int b = 0; b < kKFVadBands; ++b) {
    model.initialRunningMean[b] = 15.0f;
    model.featureOffsets[b] = 0.0f;
    model.featureScales[b] = 1.0f;
  }
  // Index of the last frame within unit 0's row; entries not written below keep KFVadModel's
  // defaults.
  const int latest = (kKFVadStackedFrames - 1) * kKFVadBands;
  for (int b = 0; b < kKFVadBands; ++b) {
    model.floatWeights1[latest + b] = kLoudnessWeight;
    model.quantWeights1[latest + b] = quantWeight(kLoudnessWeight, kScale1);
  }
  model.floatBiases1[0] = kLoudnessBias;
  model.quantBiases1[0] = quantBias(kLoudnessBias, kScale1);
  model.floatWeights2[0] = kSecondWeight;
  model.quantWeights2[0] = quantWeight(kSecondWeight, kScale2);
  model.floatBiases2[0] = kSecondBias;
  model.quantBiases2[0] = quantBias(kSecondBias, kScale2);
  // Row 0 (non-speech) mirrors row 1 (speech).
  model.floatWeights3[0] = -kOutputWeight;
  model.floatWeights3[kKFVadHidden] = kOutputWeight;
  model.floatBiases3[0] = -kOutputBias;
  model.floatBiases3[1] = kOutputBias;
  model.quantWeights3[0] = quantWeight(-kOutputWeight, kScale3);
  model.quantWeights3[kKFVadHidden] = quantWeight(kOutputWeight, kScale3);
  model.quantBiases3[0] = quantBias(-kOutputBias, kScale3);
  model.quantBiases3[1] = quantBias(kOutputBias, kScale3);
  model.quantScales = {kScale1, kScale2, kScale3};
  return model;
}

}  // namespace

// constinit makes the build fail unless the model is a compile-time constant, so code run during
// static initialisation can already read it.
constinit const KFVadModel kPlaceholderVadModel = makePlaceholder();

const KFVadModel& KFVadBuiltInModel() { return kPlaceholderVadModel; }
