/*
 * Computes forward, unscaled Fourier transforms of power-of-two size with a split-radix algorithm.
 * KFFftInit prepares a context with the tables, and KFFftRelease frees it. KFComplexFft works in
 * place on separate real and imaginary arrays, first transforming into bit-reversed order and then
 * reordering. KFRealFft packs twice as many real values into one complex transform and separates
 * the spectrum afterwards. It writes to the context's scratch buffer although the context is
 * const, so threads must not run real transforms on one context at the same time.
 */
#include "speech/vad/KFFft.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kSqrtHalf = 0.70710677f;
constexpr int32_t kBuiltInLog2Size = 8;
// Bounds the three local arrays of KFRealFft, which together take 12 KiB of stack at this size.
constexpr int32_t kMaxStackSize = 1024;  // larger real transforms permute in place

// A stage needs factors for i = 1 to N/4 - 1, less i = N/8, which has its own constant: 62 entries
// for 256 and 2 for 16. At size 8 nothing is left, so tables start at 16.
int32_t twiddleCount(int32_t stageSize) { return stageSize / 4 - 2; }

// The twiddle tables of size 256, built once from the rule and never changed afterwards.
struct BuiltInTwiddles {
  // Each table holds six rows of twiddleCount entries: the c, t and d of rotate for the first
  // power, then the same for the third.
  float stage256[6 * 62];
  float stage128[6 * 30];
  float stage64[6 * 14];
  float stage32[6 * 6];
  float stage16[6 * 2];
  // Points into this same object, so a copy would still refer to the arrays of the original.
  float* tables[5];

  BuiltInTwiddles() : tables{stage256, stage128, stage64, stage32, stage16} {
    for (int32_t k = 0; k < 5; ++k) KFFftComputeTwiddles(256 >> k, tables[k]);
  }
};

float** builtInTwiddles() {
  // A local static is initialised once even when several threads arrive together. It lives until
  // the process ends, so contexts may borrow it but must not delete it.
  static BuiltInTwiddles twiddles;
  return twiddles.tables;
}

// Multiplies (re, im) by c - j*s with three real multiplications; t holds -(c + s), d holds
// s - c.
inline void rotate(float& re, float& im, float c, float t, float d) {
  // Sharing this product saves the fourth multiplication. The sum c*re + c*im plus im*(s - c)
  // leaves c*re + s*im, and adding -(c + s)*re leaves c*im - s*re.
  const float common = c * (re + im);
  const float newRe = common + im * d;
  const float newIm = re * t + common;
  re = newRe;
  im = newIm;
}

// One split-radix decimation-in-frequency step of size N and its sub-transforms; the output is
// left in bit-reversed order. The size is a template argument so that small transforms unroll
// completely; every size performs exactly the same operations in the same order per element.
template <int32_t N>
void splitRadix(float* const* twiddles, int32_t log2Size, float* __restrict re,
                float* __restrict im) {
  if constexpr (N <= 1) {
    return;
  } else if constexpr (N == 2) {
    const float r0 = re[0], i0 = im[0];
    re[0] = r0 + re[1];
    im[0] = i0 + im[1];
    re[1] = r0 - re[1];
    im[1] = i0 - im[1];
  } else if constexpr (N == 4) {
    // First radix-2 stage, then multiply the last element by -j, then the second stage.
    float r0 = re[0] + re[2], i0 = im[0] + im[2];
    float r2 = re[0] - re[2], i2 = im[0] - im[2];
    float r1 = re[1] + re[3], i1 = im[1] + im[3];
    // Multiplying x + jy by -j gives y - jx, so the two parts change places and one changes sign
    // without any multiplication.
    float r3 = im[1] - im[3], i3 = -(re[1] - re[3]);
    re[0] = r0 + r1;
    im[0] = i0 + i1;
    // Bit-reversed order puts output 2 at index 1 and output 1 at index 2.
    re[1] = r0 - r1;
    im[1] = i0 - i1;
    re[2] = r2 + r3;
    im[2] = i2 + i3;
    re[3] = r2 - r3;
    im[3] = i2 - i3;
  } else {
    constexpr int32_t h = N / 2;
    constexpr int32_t q = N / 4;
    constexpr int32_t e = N / 8;
    // Sums in the first half lead to the even outputs, differences in the second half to the odd
    // ones.
    for (int32_t i = 0; i < h; ++i) {
      const float ar = re[i], ai = im[i];
      const float br = re[i + h], bi = im[i + h];
      re[i] = ar + br;
      im[i] = ai + bi;
      re[i + h] = ar - br;
      im[i + h] = ai - bi;
    }
    float* __restrict r1 = re + h;
    float* __restrict i1 = im + h;
    float* __restrict r3 = re + h + q;
    float* __restrict i3 = im + h + q;
    // Splits the odd outputs: the third quarter leads to outputs 4k + 1 and the last to 4k + 3.
    // The factor at i = 0 is 1, so that element needs no rotation afterwards.
    for (int32_t i = 0; i < q; ++i) {
      const float ur = r1[i], ui = i1[i];
      const float vr = r3[i], vi = i3[i];
      r1[i] = ur + vi;  // u - j*v
      i1[i] = ui - vr;
      r3[i] = ur - vi;  // u + j*v
      i3[i] = ui + vr;
    }
    {
      // i = n/8: the constant sqrt(1/2) in place of the tables.
      const float a = r1[e], b = i1[e];
      r1[e] = (a + b) * kSqrtHalf;
      i1[e] = (b - a) * kSqrtHalf;
      const float c = r3[e], d = i3[e];
      r3[e] = (d - c) * kSqrtHalf;
      i3[e] = -(d + c) * kSqrtHalf;
    }
    if constexpr (N >= 16) {
      // The stage's table entries run over i = 1 ... q - 1 without i = n/8.
      const float* table = twiddles[log2Size - __builtin_ctz(static_cast<unsigned>(N))];
      constexpr int32_t count = N / 4 - 2;
      const float* __restrict c1 = table;
      const float* __restrict t1 = table + count;
      const float* __restrict d1 = table + 2 * count;
      const float* __restrict c3 = table + 3 * count;
      const float* __restrict t3 = table + 4 * count;
      const float* __restrict d3 = table + 5 * count;
      for (int32_t i = 1; i < e; ++i) {
        rotate(r1[i], i1[i], c1[i - 1], t1[i - 1], d1[i - 1]);
        rotate(r3[i], i3[i], c3[i - 1], t3[i - 1], d3[i - 1]);
      }
      // Past the omitted entry the index lags by two instead of one. With N = 16, i = 1 reads
      // entry 0 and i = 3 reads entry 1.
      for (int32_t i = e + 1; i < q; ++i) {
        rotate(r1[i], i1[i], c1[i - 2], t1[i - 2], d1[i - 2]);
        rotate(r3[i], i3[i], c3[i - 2], t3[i - 2], d3[i - 2]);
      }
    }
    // The half and the two quarters do not overlap, and each leaves its own part in bit-reversed
    // order, which makes the whole bit-reversed.
    splitRadix<h>(twiddles, log2Size, re, im);
    splitRadix<q>(twiddles, log2Size, re + h, im + h);
    splitRadix<q>(twiddles, log2Size, re + h + q, im + h + q);
  }
}

// Turns the run-time size into a template argument by comparing it with each M; at most one
// matches, and a size outside the list would do nothing.
template <int32_t... M>
void splitRadixOfSize(float* const* twiddles, int32_t log2Size, float* re, float* im,
                      std::integer_sequence<int32_t, M...>) {
  ((log2Size == M ? splitRadix<(1 << M)>(twiddles, log2Size, re, im) : void()), ...);
}

// The transform of the context's size (2^0 ... 2^20).
void splitRadix(float* const* twiddles, int32_t log2Size, float* re, float* im) {
  // The 21 sizes run from 0 to 20 and must cover the range KFFftInit accepts, so change both
  // together.
  splitRadixOfSize(twiddles, log2Size, re, im, std::make_integer_sequence<int32_t, 21>());
}

// Reverses only the lowest `bits` bits: 6 (110) with 3 bits gives 3 (011).
int32_t reverseBits(int32_t value, int32_t bits) {
  int32_t result = 0;
  for (int32_t b = 0; b < bits; ++b) result = (result << 1) | ((value >> b) & 1);
  return result;
}

void bitReverse(const KFFftContext* context, float* x) {
  const int32_t m = context->log2Size;
  // With one or two elements the reversed order equals the natural one.
  if (m < 2) return;
  if (m % 2 == 0) {
    // With H = 2^(m/2), index a*H + b moves to t[b]*H + t[a]; every pair is swapped once.
    const int32_t* t = context->bitReversal;
    const int32_t half = 1 << (m / 2);
    for (int32_t i = 1; i < half; ++i) {
      std::swap(x[i], x[t[i] * half]);
      // The limit j < t[i] visits each pair from one side only and skips elements that stay put; a
      // second visit would undo the swap. For 16 elements t is 0, 2, 1, 3, so i = 1, j = 1 swaps 5
      // (0101) with 10 (1010).
      for (int32_t j = 1; j < t[i]; ++j) std::swap(x[i + j * half], x[t[i] * half + t[j]]);
    }
    return;
  }
  for (int32_t i = 0; i < context->size; ++i) {
    const int32_t r = reverseBits(i, m);
    // Swaps from the smaller index only, so no pair is exchanged twice.
    if (i < r) std::swap(x[i], x[r]);
  }
}

// The real transform for any size: bit reversal in place, then the same post-processing.
void realFftInPlace(const KFFftContext* context, float* values) {
  // `n` counts complex elements, so `values` must hold 2n floats.
  const int32_t n = context->size;
  float* imag = context->scratch;
  // Going upwards is required: the write to k never reaches a sample that is still unread, as
  // those lie at 2k + 2 and beyond.
  for (int32_t k = 0; k < n; ++k) {
    imag[k] = values[2 * k + 1];
    values[k] = values[2 * k];
  }
  splitRadix(context->twiddles, context->log2Size, values, imag);
  bitReverse(context, values);
  bitReverse(context, imag);
  // Going downwards for the mirrored reason: writes land at 2k and above while the unread values
  // lie below k.
  for (int32_t k = n - 1; k >= 0; --k) {
    values[2 * k + 1] = imag[k];
    values[2 * k] = values[k];
  }
  const float* cosines = context->rotation;
  const float* sines = context->rotation + n / 2 + 1;
  for (int32_t k = 1; k <= n / 2; ++k) {
    const float c = cosines[k];
    const float s = sines[k];
    const float ar = values[2 * k], ai = values[2 * k + 1];
    const float br = values[2 * (n - k)], bi = values[2 * (n - k) + 1];
    const float hr = (ar + br) / 2, hi = (ai + bi) / 2;
    const float dr = (ar - br) / 2, di = (ai - bi) / 2;
    values[2 * k] = hr + c * hi + s * dr;
    values[2 * k + 1] = di - c * dr + s * hi;
    // At k = n/2 both results share one slot, so the second write is skipped.
    if (k != n - k) {
      values[2 * (n - k)] = hr - c * hi - s * dr;
      values[2 * (n - k) + 1] = -di - c * dr + s * hi;
    }
  }
  const float z0r = values[0], z0i = values[1];
  // Outputs 0 and n are both purely real, so they share the first pair: values[0] is the sum of
  // all samples and values[1] the alternating sum. With n = 1, samples 3 and 1 give 4 and 2.
  values[0] = z0r + z0i;
  values[1] = z0r - z0i;
}

}  // namespace

// `out` must have room for 6 * twiddleCount(stageSize) floats, laid out as the six rows that
// splitRadix reads.
void KFFftComputeTwiddles(int32_t stageSize, float* out) {
  const int32_t count = twiddleCount(stageSize);
  int32_t k = 0;
  for (int32_t j = 1; j < stageSize / 4; ++j) {
    if (j == stageSize / 8) continue;
    // The angle is rounded to float before the double-precision sine and cosine, and that rounding
    // shows in the table values.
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
  // Two rows of size/2 + 1 entries, cosines and then sines. Entry 0 of each stays zero and is not
  // read, since the loops over them start at 1.
  context->rotation = new (std::nothrow) float[context->size + 2]();

  const int32_t halfBits = (log2Size + 1) / 2;
  context->bitReversal = new (std::nothrow) int32_t[1 << halfBits];
  if (context->scratch == nullptr || context->bitReversal == nullptr ||
      context->rotation == nullptr) {
    // Whatever was allocated is freed here; deleting a null pointer does nothing.
    KFFftRelease(context);
    return nullptr;
  }
  int32_t* t = context->bitReversal;
  t[0] = 0;
  if (halfBits >= 1) t[1] = 1;
  // Doubles the table each round, from 0, 1 to 0, 2, 1, 3. The upper half must be written first
  // because it needs t[i] before that is doubled.
  for (int32_t k = 2; k <= halfBits; ++k) {
    const int32_t half = 1 << (k - 1);
    for (int32_t i = 0; i < half; ++i) {
      t[i + half] = 2 * t[i] + 1;
      t[i] = 2 * t[i];
    }
  }

  // (c, s) starts at (1, 0) and turns by theta = -pi/N (float32) before each step.
  const float theta = static_cast<float>(-std::numbers::pi / context->size);
  const float stepCos = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float stepSin = static_cast<float>(std::sin(static_cast<double>(theta)));
  float c = 1.0f, s = 0.0f;
  for (int32_t k = 1; k <= context->size / 2; ++k) {
    // Both new values come from the old pair, so neither may be stored before both are computed.
    // Each step builds on rounded floats, so computing entries directly could change the last bits
    // of the output.
    const float nextC = c * stepCos - s * stepSin;
    const float nextS = s * stepCos + c * stepSin;
    c = nextC;
    s = nextS;
    context->rotation[k] = c;
    context->rotation[context->size / 2 + 1 + k] = s;
  }

  // Sizes up to 8 have no stage of 16 or more and never read a twiddle table.
  if (log2Size > 3) {
    if (log2Size == kBuiltInLog2Size) {
      context->twiddles = builtInTwiddles();
      context->builtInTwiddles = true;
    } else {
      const int32_t tables = log2Size - 3;
      // The pointers start as null, so if a later table cannot be allocated, KFFftRelease can
      // still delete every slot.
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
  // Shared built-in tables are left alone. Otherwise the loop count must equal the number of
  // tables KFFftInit made, which is log2Size - 3.
  if (context->twiddles != nullptr && !context->builtInTwiddles) {
    for (int32_t k = 0; k < context->log2Size - 3; ++k) delete[] context->twiddles[k];
    delete[] context->twiddles;
  }
  delete[] context->scratch;
  delete[] context->rotation;
  delete context;
}

// Each array must hold the context's size in floats; both are overwritten and get the same
// reordering, so the parts stay paired.
void KFComplexFft(const KFFftContext* context, float* real, float* imag) {
  splitRadix(context->twiddles, context->log2Size, real, imag);
  bitReverse(context, real);
  bitReverse(context, imag);
}

void KFRealFft(const KFFftContext* context, float* values) {
  const int32_t n = context->size;
  // Above the limit the local arrays would overflow.
  if (n < 8 || n > kMaxStackSize) {
    realFftInPlace(context, values);
    return;
  }
  // Even samples to the real parts, odd ones to the imaginary parts (the scratch buffer).
  alignas(16) float real[kMaxStackSize];
  float* __restrict imag = context->scratch;
  for (int32_t k = 0; k < n; ++k) {
    real[k] = values[2 * k];
    imag[k] = values[2 * k + 1];
  }
  splitRadix(context->twiddles, context->log2Size, real, imag);

  // Z in natural order.
  alignas(16) float zr[kMaxStackSize];
  alignas(16) float zi[kMaxStackSize];
  const int32_t m = context->log2Size;
  if (m % 2 == 0) {
    const int32_t* t = context->bitReversal;
    const int32_t halfBits = m / 2;
    const int32_t mask = (1 << halfBits) - 1;
    for (int32_t k = 0; k < n; ++k) {
      // With k = a*H + b this reads from t[b]*H + t[a]. Reversal is its own inverse, so gathering
      // by this index gives the same order as the swaps in bitReverse.
      const int32_t r = (t[k & mask] << halfBits) | t[k >> halfBits];
      zr[k] = real[r];
      zi[k] = imag[r];
    }
  } else {
    for (int32_t k = 0; k < n; ++k) {
      const int32_t r = reverseBits(k, m);
      zr[k] = real[r];
      zi[k] = imag[r];
    }
  }

  // X_k and X_(n-k) from Z_k and Z_(n-k), k = 1 ... n/2 - 1, four k at a time where possible.
  const float* cosines = context->rotation;
  const float* sines = context->rotation + n / 2 + 1;
  int32_t k = 1;
#if defined(__SSE2__)
  const __m128 half = _mm_set1_ps(0.5f);  // x * 0.5 and x / 2 round the same exact value
  // Flipping the sign bit with XOR negates exactly as the scalar -di does, including for zero.
  const __m128 negative = _mm_set1_ps(-0.0f);
  // Stops short of k = n/2, which is its own mirror and goes to the scalar loop. For n = 16 one
  // pass handles 1 to 4 and the scalar loop 5 to 8.
  for (; k + 4 <= n / 2; k += 4) {
    const __m128 ar = _mm_loadu_ps(zr + k);
    const __m128 ai = _mm_loadu_ps(zi + k);
    // Lanes hold n-k, n-k-1, n-k-2, n-k-3.
    const __m128 br = _mm_shuffle_ps(_mm_loadu_ps(zr + n - k - 3), _mm_loadu_ps(zr + n - k - 3),
                                     _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 bi = _mm_shuffle_ps(_mm_loadu_ps(zi + n - k - 3), _mm_loadu_ps(zi + n - k - 3),
                                     _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 c = _mm_loadu_ps(cosines + k);
    const __m128 s = _mm_loadu_ps(sines + k);
    const __m128 hr = _mm_mul_ps(_mm_add_ps(ar, br), half);
    const __m128 hi = _mm_mul_ps(_mm_add_ps(ai, bi), half);
    const __m128 dr = _mm_mul_ps(_mm_sub_ps(ar, br), half);
    const __m128 di = _mm_mul_ps(_mm_sub_ps(ai, bi), half);
    const __m128 chi = _mm_mul_ps(c, hi);
    const __m128 sdr = _mm_mul_ps(s, dr);
    const __m128 cdr = _mm_mul_ps(c, dr);
    const __m128 shi = _mm_mul_ps(s, hi);
    // Additions keep the grouping of the scalar formulas below, because float addition is not
    // associative.
    const __m128 xr = _mm_add_ps(_mm_add_ps(hr, chi), sdr);
    const __m128 xi = _mm_add_ps(_mm_sub_ps(di, cdr), shi);
    const __m128 yr = _mm_sub_ps(_mm_sub_ps(hr, chi), sdr);
    const __m128 yi = _mm_add_ps(_mm_sub_ps(_mm_xor_ps(di, negative), cdr), shi);
    // Interleaves real and imaginary lanes, so k and k + 1 are stored here and k + 2 and k + 3
    // next.
    _mm_storeu_ps(values + 2 * k, _mm_unpacklo_ps(xr, xi));
    _mm_storeu_ps(values + 2 * k + 4, _mm_unpackhi_ps(xr, xi));
    // Back to ascending order n-k-3 ... n-k.
    const __m128 yrUp = _mm_shuffle_ps(yr, yr, _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 yiUp = _mm_shuffle_ps(yi, yi, _MM_SHUFFLE(0, 1, 2, 3));
    _mm_storeu_ps(values + 2 * (n - k - 3), _mm_unpacklo_ps(yrUp, yiUp));
    _mm_storeu_ps(values + 2 * (n - k - 3) + 4, _mm_unpackhi_ps(yrUp, yiUp));
  }
#endif
  // Finishes what the vector loop left, or does everything when SSE2 is absent or n is 8.
  for (; k <= n / 2; ++k) {
    const float c = cosines[k];
    const float s = sines[k];
    const float ar = zr[k], ai = zi[k];
    const float br = zr[n - k], bi = zi[n - k];
    const float hr = (ar + br) / 2, hi = (ai + bi) / 2;
    const float dr = (ar - br) / 2, di = (ai - bi) / 2;
    values[2 * k] = hr + c * hi + s * dr;
    values[2 * k + 1] = di - c * dr + s * hi;
    if (k != n - k) {
      values[2 * (n - k)] = hr - c * hi - s * dr;
      values[2 * (n - k) + 1] = -di - c * dr + s * hi;
    }
  }
  values[0] = zr[0] + zi[0];
  values[1] = zr[0] - zi[0];
}
