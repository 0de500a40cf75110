// The detector's front end: one 400-sample window to 20 log mel-band energies.

#include <cmath>
#include <cstring>

#include "speech/vad/KFVadInternal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kSilentRun = 5;  // consecutive zero samples that mark digital silence
static_assert(kSilentRun == 5, "the vector test below looks for runs of five");
constexpr double kPreEmphasis = 0.96875;

bool isDigitalSilence(const float* window) {
#if defined(__SSE2__)
  // One bit per sample whose value truncates to 0, then a run of five set bits.
  constexpr int kWords = (kKFVadWindowLength + 63) / 64;
  uint64_t zero[kWords + 1] = {};
  const __m128i nothing = _mm_setzero_si128();
  for (int n = 0; n < kKFVadWindowLength; n += 4) {
    const __m128i whole = _mm_cvttps_epi32(_mm_loadu_ps(window + n));  // NaN: not 0
    const auto bits =
        static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(whole, nothing))));
    zero[n / 64] |= bits << (n % 64);
  }
  for (int w = 0; w < kWords; ++w) {
    // The run may continue into the next word: shift through both.
    auto shifted = [&](int by) { return (zero[w] >> by) | (zero[w + 1] << (64 - by)); };
    if ((zero[w] & shifted(1) & shifted(2) & shifted(3) & shifted(4)) != 0) return true;
  }
  return false;
#else
  int run = 0;
  for (int n = 0; n < kKFVadWindowLength; ++n) {
    if (static_cast<int32_t>(window[n]) == 0) {
      if (++run >= kSilentRun) return true;
    } else {
      run = 0;
    }
  }
  return false;
#endif
}

// The float32 sum of the window in order. When every sample is an integer within +-32768, every
// partial sum is an integer below 2^24 in magnitude, so every float addition is exact and the sum
// equals the integer sum, which has no chain of dependent float additions.
float windowSum(const float* window) {
  bool integral = true;
  int32_t integerSum = 0;
#if defined(__SSE2__)
  const __m128 limit = _mm_set1_ps(32768.0f);
  const __m128 signBit = _mm_set1_ps(-0.0f);
  __m128i sums = _mm_setzero_si128();
  __m128 good = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (int n = 0; n < kKFVadWindowLength; n += 4) {
    const __m128 value = _mm_loadu_ps(window + n);
    const __m128i whole = _mm_cvttps_epi32(value);
    const __m128 inRange = _mm_cmple_ps(_mm_andnot_ps(signBit, value), limit);  // false for NaN
    good = _mm_and_ps(good, _mm_and_ps(inRange, _mm_cmpeq_ps(_mm_cvtepi32_ps(whole), value)));
    sums = _mm_add_epi32(sums, whole);
  }
  integral = _mm_movemask_ps(good) == 0xF;
  alignas(16) int32_t parts[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(parts), sums);
  integerSum = parts[0] + parts[1] + parts[2] + parts[3];
#else
  integral = false;
#endif
  if (integral) return static_cast<float>(integerSum);
  float sum = 0.0f;
  for (int n = 0; n < kKFVadWindowLength; ++n) sum += window[n];
  return sum;
}

// y[n] = float(double(c[n]) - 0.96875 * double(c[n-1])) * w[n] for n = from ... to - 1.
void emphasiseAndWindow(const float* c, const float* w, float* y, int from, int to) {
  int n = from;
#if defined(__SSE2__)
  const __m128d k = _mm_set1_pd(kPreEmphasis);
  for (; n + 4 <= to; n += 4) {
    const __m128 current = _mm_loadu_ps(c + n);
    const __m128 previous = _mm_loadu_ps(c + n - 1);
    const __m128d lowCurrent = _mm_cvtps_pd(current);
    const __m128d highCurrent = _mm_cvtps_pd(_mm_movehl_ps(current, current));
    const __m128d lowPrevious = _mm_cvtps_pd(previous);
    const __m128d highPrevious = _mm_cvtps_pd(_mm_movehl_ps(previous, previous));
    const __m128 low = _mm_cvtpd_ps(_mm_sub_pd(lowCurrent, _mm_mul_pd(k, lowPrevious)));
    const __m128 high = _mm_cvtpd_ps(_mm_sub_pd(highCurrent, _mm_mul_pd(k, highPrevious)));
    const __m128 emphasised = _mm_movelh_ps(low, high);
    _mm_storeu_ps(y + n, _mm_mul_ps(emphasised, _mm_loadu_ps(w + n)));
  }
#endif
  for (; n < to; ++n) {
    const float emphasised =
        static_cast<float>(static_cast<double>(c[n]) - kPreEmphasis * c[n - 1]);
    y[n] = emphasised * w[n];
  }
}

}  // namespace

bool KFVadComputeFeatures(KFVadDetectorState* state, const float* window, float* features) {
  const bool silent = isDigitalSilence(window);
  float* x = state->work;
  const float mean = windowSum(window) / kKFVadWindowLength;
  float centred[kKFVadWindowLength];
  for (int n = 0; n < kKFVadWindowLength; ++n) centred[n] = window[n] - mean;

  // Pre-emphasis from the unchanged neighbour (double precision, stored as float32), then the
  // analysis window; the last 112 values are zero padding.
  const float* w = state->tables->window.data();
  const float first =
      static_cast<float>(static_cast<double>(centred[0]) - kPreEmphasis * centred[0]);
  x[0] = first * w[0];
  emphasiseAndWindow(centred, w, x, 1, kKFVadWindowLength);
  std::memset(x + kKFVadWindowLength, 0, sizeof(float) * (kKFVadFftLength - kKFVadWindowLength));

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
