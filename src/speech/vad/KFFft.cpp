#include "speech/vad/KFFft.h"

#include <cmath>
#include <new>
#include <numbers>
#include <utility>

namespace {

constexpr float kSqrtHalf = 0.70710677f;
constexpr int32_t kBuiltInLog2Size = 8;

int32_t twiddleCount(int32_t stageSize) { return stageSize / 4 - 2; }

// The twiddle tables of size 256, built once from the rule and never changed afterwards.
struct BuiltInTwiddles {
  float stage256[6 * 62];
  float stage128[6 * 30];
  float stage64[6 * 14];
  float stage32[6 * 6];
  float stage16[6 * 2];
  float* tables[5];

  BuiltInTwiddles() : tables{stage256, stage128, stage64, stage32, stage16} {
    for (int32_t k = 0; k < 5; ++k) KFFftComputeTwiddles(256 >> k, tables[k]);
  }
};

float** builtInTwiddles() {
  static BuiltInTwiddles twiddles;
  return twiddles.tables;
}

// Multiplies (re, im) by c - j*s with three real multiplications; t holds -(c + s), d holds
// s - c.
inline void rotate(float& re, float& im, float c, float t, float d) {
  const float common = c * (re + im);
  const float newRe = common + im * d;
  const float newIm = re * t + common;
  re = newRe;
  im = newIm;
}

// One split-radix decimation-in-frequency step and its sub-transforms; the output is left in
// bit-reversed order.
void splitRadix(float** twiddles, int32_t log2Size, float* re, float* im, int32_t n) {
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
    const int32_t k = i < e ? i - 1 : i - 2;
    rotate(r1, i1, c1[k], t1[k], d1[k]);
    rotate(r3, i3, c3[k], t3[k], d3[k]);
  }
  splitRadix(twiddles, log2Size, re, im, h);
  splitRadix(twiddles, log2Size, re + h, im + h, q);
  splitRadix(twiddles, log2Size, re + h + q, im + h + q, q);
}

int32_t reverseBits(int32_t value, int32_t bits) {
  int32_t result = 0;
  for (int32_t b = 0; b < bits; ++b) result = (result << 1) | ((value >> b) & 1);
  return result;
}

void bitReverse(const KFFftContext* context, float* x) {
  const int32_t m = context->log2Size;
  if (m < 2) return;
  if (m % 2 == 0) {
    // With H = 2^(m/2), index a*H + b moves to t[b]*H + t[a]; every pair is swapped once.
    const int32_t* t = context->bitReversal;
    const int32_t half = 1 << (m / 2);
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

}  // namespace

void KFFftComputeTwiddles(int32_t stageSize, float* out) {
  const int32_t count = twiddleCount(stageSize);
  int32_t k = 0;
  for (int32_t j = 1; j < stageSize / 4; ++j) {
    if (j == stageSize / 8) continue;
    const float angle = static_cast<float>(2.0 * std::numbers::pi * j / stageSize);
    const double a = angle;
    const double c = std::cos(a), s = std::sin(a);
    const double c3 = std::cos(3.0 * a), s3 = std::sin(3.0 * a);
    out[k] = static_cast<float>(c);
    out[count + k] = static_cast<float>(-(c + s));
    out[2 * count + k] = static_cast<float>(s - c);
    out[3 * count + k] = static_cast<float>(c3);
    out[4 * count + k] = static_cast<float>(-(c3 + s3));
    out[5 * count + k] = static_cast<float>(s3 - c3);
    ++k;
  }
}

KFFftContext* KFFftInit(int32_t log2Size) {
  if (log2Size < 0 || log2Size > 20) return nullptr;
  auto* context = new (std::nothrow) KFFftContext;
  if (context == nullptr) return nullptr;
  context->log2Size = log2Size;
  context->size = 1 << log2Size;
  context->scratch = new (std::nothrow) float[context->size];

  const int32_t halfBits = (log2Size + 1) / 2;
  context->bitReversal = new (std::nothrow) int32_t[1 << halfBits];
  if (context->scratch == nullptr || context->bitReversal == nullptr) {
    KFFftRelease(context);
    return nullptr;
  }
  int32_t* t = context->bitReversal;
  t[0] = 0;
  if (halfBits >= 1) t[1] = 1;
  for (int32_t k = 2; k <= halfBits; ++k) {
    const int32_t half = 1 << (k - 1);
    for (int32_t i = 0; i < half; ++i) {
      t[i + half] = 2 * t[i] + 1;
      t[i] = 2 * t[i];
    }
  }

  if (log2Size > 3) {
    if (log2Size == kBuiltInLog2Size) {
      context->twiddles = builtInTwiddles();
      context->builtInTwiddles = true;
    } else {
      const int32_t tables = log2Size - 3;
      context->twiddles = new (std::nothrow) float*[tables]();
      if (context->twiddles == nullptr) {
        KFFftRelease(context);
        return nullptr;
      }
      for (int32_t k = 0; k < tables; ++k) {
        const int32_t stageSize = context->size >> k;
        context->twiddles[k] = new (std::nothrow) float[6 * twiddleCount(stageSize)];
        if (context->twiddles[k] == nullptr) {
          KFFftRelease(context);
          return nullptr;
        }
        KFFftComputeTwiddles(stageSize, context->twiddles[k]);
      }
    }
  }
  return context;
}

void KFFftRelease(KFFftContext* context) {
  if (context == nullptr) return;
  delete[] context->bitReversal;
  if (context->twiddles != nullptr && !context->builtInTwiddles) {
    for (int32_t k = 0; k < context->log2Size - 3; ++k) delete[] context->twiddles[k];
    delete[] context->twiddles;
  }
  delete[] context->scratch;
  delete context;
}

void KFComplexFft(const KFFftContext* context, float* real, float* imag) {
  splitRadix(context->twiddles, context->log2Size, real, imag, context->size);
  bitReverse(context, real);
  bitReverse(context, imag);
}

void KFRealFft(const KFFftContext* context, float* values) {
  const int32_t n = context->size;
  float* imag = context->scratch;
  // Even samples to the first half (in order, so nothing is overwritten before it is read),
  // odd samples to the scratch buffer.
  for (int32_t k = 0; k < n; ++k) {
    imag[k] = values[2 * k + 1];
    values[k] = values[2 * k];
  }
  KFComplexFft(context, values, imag);
  // Interleave back from the top down, so nothing is overwritten before it is read.
  for (int32_t k = n - 1; k >= 0; --k) {
    values[2 * k + 1] = imag[k];
    values[2 * k] = values[k];
  }

  const float theta = static_cast<float>(-std::numbers::pi / n);
  const float stepCos = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float stepSin = static_cast<float>(std::sin(static_cast<double>(theta)));
  float c = 1.0f, s = 0.0f;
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
  values[0] = z0r + z0i;
  values[1] = z0r - z0i;
}
