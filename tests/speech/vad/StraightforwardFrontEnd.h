/*
 * Turns one window of samples into log band energies with plain scalar loops. computeFeatures
 * flags digital silence, removes the mean, applies pre-emphasis and the window, then calls
 * realFft, which runs a half-length complex transform and unpacks it into a real spectrum. The
 * steps work in place in buffers held by the state and its FFT context, so one state serves one
 * call at a time. The order and precision of the float operations are part of the result.
 */
#pragma once

// The detector's front end in its straightforward form, kept apart from the library so that
// any faster form can be checked against it bit for bit.

#include <cmath>
#include <cstring>
#include <utility>

#include "speech/vad/KFVadInternal.h"

namespace straightforward {

constexpr float kSqrtHalf = 0.70710677f;
inline int32_t twiddleCount(int32_t stageSize) { return stageSize / 4 - 2; }

// Multiplies re + j*im by c + j*s with three multiplications, which needs t = s - c and d = -(c +
// s). For c = 0 and s = -1, t is -1 and d is 1, and 3 + 5j becomes 5 - 3j.
inline void rotate(float& re, float& im, float c, float t, float d) {
  const float common = c * (re + im);
  const float newRe = common + im * d;
  const float newIm = re * t + common;
  re = newRe;
  im = newIm;
}

// Splits n points, a power of two, into one half-size and two quarter-size transforms, for the
// outputs with index 2k, 4k + 1 and 4k + 3. Results are left in bit-reversed order, which
// bitReverse has to undo.
inline void splitRadix(float** twiddles, int32_t log2Size, float* re, float* im, int32_t n) {
  if (n <= 1) return;
  if (n == 2) {
    const float r0 = re[0], i0 = im[0];
    re[0] = r0 + re[1];
    im[0] = i0 + im[1];
    re[1] = r0 - re[1];
    im[1] = i0 - im[1];
    return;
  }
  if (n == 4) {
    // First radix-2 stage, then multiply the last element by -j, then the second stage.
    float r0 = re[0] + re[2], i0 = im[0] + im[2];
    float r2 = re[0] - re[2], i2 = im[0] - im[2];
    float r1 = re[1] + re[3], i1 = im[1] + im[3];
    float r3 = im[1] - im[3], i3 = -(re[1] - re[3]);
    re[0] = r0 + r1;
    im[0] = i0 + i1;
    re[1] = r0 - r1;
    im[1] = i0 - i1;
    re[2] = r2 + r3;
    im[2] = i2 + i3;
    re[3] = r2 - r3;
    im[3] = i2 - i3;
    return;
  }
  const int32_t h = n / 2;
  const int32_t q = n / 4;
  const int32_t e = n / 8;
  for (int32_t i = 0; i < h; ++i) {
    const float ar = re[i], ai = im[i];
    re[i] = ar + re[i + h];
    im[i] = ai + im[i + h];
    re[i + h] = ar - re[i + h];
    im[i + h] = ai - im[i + h];
  }
  for (int32_t i = 0; i < q; ++i) {
    const float ur = re[h + i], ui = im[h + i];
    const float vr = re[h + q + i], vi = im[h + q + i];
    re[h + i] = ur + vi;  // u - j*v
    im[h + i] = ui - vr;
    re[h + q + i] = ur - vi;  // u + j*v
    im[h + q + i] = ui + vr;
  }
  // Stage size 8 needs only the constant at i = n/8; larger stages read their table.
  const float* table = nullptr;
  if (n >= 16) {
    int32_t stageLog2 = 0;
    while ((1 << stageLog2) < n) ++stageLog2;
    // Tables run from the largest stage down: with log2Size 8, stage 256 reads table 0 and stage
    // 16 reads table 4.
    table = twiddles[log2Size - stageLog2];
  }
  const int32_t count = twiddleCount(n);
  const float* c1 = table;
  const float* t1 = table + count;
  const float* d1 = table + 2 * count;
  const float* c3 = table + 3 * count;
  const float* t3 = table + 4 * count;
  const float* d3 = table + 5 * count;
  for (int32_t i = 1; i < q; ++i) {
    float& r1 = re[h + i];
    float& i1 = im[h + i];
    float& r3 = re[h + q + i];
    float& i3 = im[h + q + i];
    if (i == e) {
      const float a = r1, b = i1;
      r1 = (a + b) * kSqrtHalf;
      i1 = (b - a) * kSqrtHalf;
      const float c = r3, d = i3;
      r3 = (d - c) * kSqrtHalf;
      i3 = -(d + c) * kSqrtHalf;
      continue;
    }
    // The tables leave out i = 0, whose factor is 1, and i = n/8, handled above, hence the shift
    // by one or two. For n = 16 the two entries serve i = 1 and i = 3.
    const int32_t k = i < e ? i - 1 : i - 2;
    rotate(r1, i1, c1[k], t1[k], d1[k]);
    rotate(r3, i3, c3[k], t3[k], d3[k]);
  }
  splitRadix(twiddles, log2Size, re, im, h);
  splitRadix(twiddles, log2Size, re + h, im + h, q);
  splitRadix(twiddles, log2Size, re + h + q, im + h + q, q);
}

inline int32_t reverseBits(int32_t value, int32_t bits) {
  int32_t result = 0;
  for (int32_t b = 0; b < bits; ++b) result = (result << 1) | ((value >> b) & 1);
  return result;
}

inline void bitReverse(const KFFftContext* context, float* x) {
  const int32_t m = context->log2Size;
  if (m < 2) return;
  if (m % 2 == 0) {
    // With H = 2^(m/2), index a*H + b moves to t[b]*H + t[a]; every pair is swapped once.
    const int32_t* t = context->bitReversal;
    const int32_t half = 1 << (m / 2);
    // For m = 4 and t = {0, 2, 1, 3}, i = 1 swaps 1 with 8 and 5 with 10. Stopping at j < t[i]
    // keeps a later i from undoing a swap and leaves palindromes such as 6 alone.
    for (int32_t i = 1; i < half; ++i) {
      std::swap(x[i], x[t[i] * half]);
      for (int32_t j = 1; j < t[i]; ++j) std::swap(x[i + j * half], x[t[i] * half + t[j]]);
    }
    return;
  }
  for (int32_t i = 0; i < context->size; ++i) {
    const int32_t r = reverseBits(i, m);
    if (i < r) std::swap(x[i], x[r]);
  }
}

// Transforms 2 * size real values in place by treating even samples as the real parts and odd
// samples as the imaginary parts of size complex points.
inline void realFft(const KFFftContext* context, float* values) {
  const int32_t n = context->size;
  float* imag = context->scratch;
  // Even samples to the first half (in order, so nothing is overwritten before it is read),
  // odd samples to the scratch buffer.
  for (int32_t k = 0; k < n; ++k) {
    imag[k] = values[2 * k + 1];
    values[k] = values[2 * k];
  }
  splitRadix(context->twiddles, context->log2Size, values, imag, n);
  bitReverse(context, values);
  bitReverse(context, imag);
  // Interleave back from the top down, so nothing is overwritten before it is read.
  for (int32_t k = n - 1; k >= 0; --k) {
    values[2 * k + 1] = imag[k];
    values[2 * k] = values[k];
  }

  const float theta = static_cast<float>(-std::numbers::pi / n);
  const float stepCos = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float stepSin = static_cast<float>(std::sin(static_cast<double>(theta)));
  float c = 1.0f, s = 0.0f;
  // Bins k and n - k depend on each other, so both are read before either is written. The factor
  // advances by repeated rotation, so its rounding error builds up and belongs to the exact
  // result.
  for (int32_t k = 1; k <= n / 2; ++k) {
    const float nextC = c * stepCos - s * stepSin;
    const float nextS = s * stepCos + c * stepSin;
    c = nextC;
    s = nextS;
    const float ar = values[2 * k], ai = values[2 * k + 1];
    const float br = values[2 * (n - k)], bi = values[2 * (n - k) + 1];
    const float hr = (ar + br) / 2, hi = (ai + bi) / 2;
    const float dr = (ar - br) / 2, di = (ai - bi) / 2;
    values[2 * k] = hr + c * hi + s * dr;
    values[2 * k + 1] = di - c * dr + s * hi;
    if (k != n - k) {
      values[2 * (n - k)] = hr - c * hi - s * dr;
      values[2 * (n - k) + 1] = -di - c * dr + s * hi;
    }
  }
  const float z0r = values[0], z0i = values[1];
  // Bins 0 and n are purely real, so both fit in the first complex slot.
  values[0] = z0r + z0i;
  values[1] = z0r - z0i;
}

inline constexpr int kSilentRun = 5;  // consecutive zero samples that mark digital silence
inline constexpr double kPreEmphasis = 0.96875;

inline bool isDigitalSilence(const float* window) {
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

inline bool computeFeatures(KFVadDetectorState* state, const float* window, float* features) {
  // Silence is judged on the raw samples: a constant window of 7 is not silent, though removing
  // its mean leaves zeros and each feature becomes 0.
  const bool silent = isDigitalSilence(window);
  float* x = state->work;
  std::memcpy(x, window, sizeof(float) * kKFVadWindowLength);
  std::memset(x + kKFVadWindowLength, 0, sizeof(float) * (kKFVadFftLength - kKFVadWindowLength));

  float sum = 0.0f;
  for (int n = 0; n < kKFVadWindowLength; ++n) sum += x[n];
  const float mean = sum / kKFVadWindowLength;
  for (int n = 0; n < kKFVadWindowLength; ++n) x[n] -= mean;

  // Descends so that x[n - 1] is still unfiltered when it is used.
  for (int n = kKFVadWindowLength - 1; n >= 1; --n) {
    x[n] = static_cast<float>(static_cast<double>(x[n]) - kPreEmphasis * x[n - 1]);
  }
  x[0] = static_cast<float>(static_cast<double>(x[0]) - kPreEmphasis * x[0]);

  const float* w = state->tables->window.data();
  for (int n = 0; n < kKFVadWindowLength; ++n) x[n] *= w[n];

  realFft(state->fft, x);

  // Power spectrum over the start of the buffer; X_256 sits at index 1, so keep it first.
  const float power0 = x[0] * x[0];
  const float powerLast = x[1] * x[1];
  // Reading at 2k stays ahead of writing at k. Slot 256 is still read at k = 128, so the last
  // bin's power goes there after the loop.
  for (int k = 1; k < kKFVadFftLength / 2; ++k)
    x[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
  x[0] = power0;
  x[kKFVadFftLength / 2] = powerLast;

  for (int b = 0; b < kKFVadBands; ++b) {
    const float* weights = state->tables->bandWeights[b].data();
    float energy = 0.0f;
    for (int k = kKFVadBandRanges[b][0]; k <= kKFVadBandRanges[b][1]; ++k)
      energy += x[k] * weights[k];
    // Zero energy maps to 0, since its logarithm would be minus infinity.
    features[b] = energy == 0.0f ? 0.0f : static_cast<float>(std::log(static_cast<double>(energy)));
  }
  return silent;
}

}  // namespace straightforward
