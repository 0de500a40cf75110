// The detector's front end: one 400-sample window to 20 log mel-band energies.

#include <cmath>
#include <cstring>

#include "speech/vad/KFVadInternal.h"

namespace {

constexpr int kSilentRun = 5;  // consecutive zero samples that mark digital silence
constexpr double kPreEmphasis = 0.96875;

bool isDigitalSilence(const float* window) {
  int run = 0;
  for (int n = 0; n < kKFVadWindowLength; ++n) {
    if (static_cast<int32_t>(window[n]) == 0) {
      if (++run >= kSilentRun) return true;
    } else {
      run = 0;
    }
  }
  return false;
}

}  // namespace

bool KFVadComputeFeatures(KFVadDetectorState* state, const float* window, float* features) {
  const bool silent = isDigitalSilence(window);
  float* x = state->work;
  std::memcpy(x, window, sizeof(float) * kKFVadWindowLength);
  std::memset(x + kKFVadWindowLength, 0, sizeof(float) * (kKFVadFftLength - kKFVadWindowLength));

  float sum = 0.0f;
  for (int n = 0; n < kKFVadWindowLength; ++n) sum += x[n];
  const float mean = sum / kKFVadWindowLength;
  for (int n = 0; n < kKFVadWindowLength; ++n) x[n] -= mean;

  for (int n = kKFVadWindowLength - 1; n >= 1; --n) {
    x[n] = static_cast<float>(static_cast<double>(x[n]) - kPreEmphasis * x[n - 1]);
  }
  x[0] = static_cast<float>(static_cast<double>(x[0]) - kPreEmphasis * x[0]);

  const float* w = state->tables->window.data();
  for (int n = 0; n < kKFVadWindowLength; ++n) x[n] *= w[n];

  KFRealFft(state->fft, x);

  // Power spectrum over the start of the buffer; X_256 sits at index 1, so keep it first.
  const float power0 = x[0] * x[0];
  const float powerLast = x[1] * x[1];
  for (int k = 1; k < kKFVadFftLength / 2; ++k)
    x[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
  x[0] = power0;
  x[kKFVadFftLength / 2] = powerLast;

  for (int b = 0; b < kKFVadBands; ++b) {
    const float* weights = state->tables->bandWeights[b].data();
    float energy = 0.0f;
    for (int k = kKFVadBandRanges[b][0]; k <= kKFVadBandRanges[b][1]; ++k)
      energy += x[k] * weights[k];
    features[b] = energy == 0.0f ? 0.0f : static_cast<float>(std::log(static_cast<double>(energy)));
  }
  return silent;
}
