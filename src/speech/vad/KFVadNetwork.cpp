// The detector's network, 380-64-64-2, in its fixed-point and float forms.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "speech/vad/KFVadInternal.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr float kInputQuantisation = 2000.0f;
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kKFVadPaddedInputs = 400;

int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp(value, kInt32Min, kInt32Max));
}

// Exact sums of q_j * W_ij for `rows` consecutive rows; the caller has made sure that
// sum_j |q_j * W_ij| fits in int32 for each of them, so no partial sum, in any order, can leave
// the int32 range (and no pairwise product sum of the vector instructions can either).
void exactDotsPortable(const int16_t* q, const int16_t* w, int32_t count, int32_t rows,
                       int64_t* sums) {
  for (int32_t r = 0; r < rows; ++r) {
    const int16_t* row = w + r * count;
    int32_t j = 0;
    int64_t sum = 0;
#if defined(__SSE2__)
    __m128i lanes = _mm_setzero_si128();
    for (; j + 8 <= count; j += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
      lanes = _mm_add_epi32(lanes, _mm_madd_epi16(a, b));
    }
    alignas(16) int32_t parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), lanes);
    sum = static_cast<int64_t>(parts[0]) + parts[1] + parts[2] + parts[3];
#endif
    for (; j < count; ++j) sum += static_cast<int32_t>(q[j]) * row[j];
    sums[r] = sum;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KF_VAD_HAVE_AVX2 1
// The same sums, four rows at a time with 256-bit vectors. `q` is zero-padded to a multiple of
// 16, so reading a row's weights past its end (into the next row) adds only zero products; the
// last rows of the matrix stop at its end and finish the remainder one by one.
__attribute__((target("avx2"))) void exactDotsAvx2(const int16_t* q, const int16_t* w,
                                                   int32_t count, int32_t rows, int64_t* sums) {
  const int32_t padded = (count + 15) / 16 * 16;
  int32_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    const int16_t* w0 = w + r * count;
    const int16_t* w1 = w0 + count;
    const int16_t* w2 = w1 + count;
    const int16_t* w3 = w2 + count;
    const bool last = r + 4 == rows;
    const int32_t end = last ? count / 16 * 16 : padded;
    __m256i l0 = _mm256_setzero_si256(), l1 = l0, l2 = l0, l3 = l0;
    for (int32_t j = 0; j < end; j += 16) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + j));
      l0 = _mm256_add_epi32(
          l0, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w0 + j))));
      l1 = _mm256_add_epi32(
          l1, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w1 + j))));
      l2 = _mm256_add_epi32(
          l2, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w2 + j))));
      l3 = _mm256_add_epi32(
          l3, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w3 + j))));
    }
    // Horizontal sums of the four rows at once (every partial sum is within int32).
    const __m256i h01 = _mm256_hadd_epi32(l0, l1);
    const __m256i h23 = _mm256_hadd_epi32(l2, l3);
    const __m256i h = _mm256_hadd_epi32(h01, h23);
    const __m128i four = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    alignas(16) int32_t parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), four);
    const int16_t* rowPointers[4] = {w0, w1, w2, w3};
    for (int k = 0; k < 4; ++k) {
      int64_t sum = parts[k];
      for (int32_t t = end; t < count; ++t) sum += static_cast<int32_t>(q[t]) * rowPointers[k][t];
      sums[r + k] = sum;
    }
  }
  if (r < rows) exactDotsPortable(q, w + r * count, count, rows - r, sums + r);
}

// GCC 12's 512-bit intrinsics fill unused lanes from "undefined" values, which its optimiser
// reports as possibly uninitialised.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The two 256-bit halves of a vector, added.
__attribute__((target("avx512f,avx512bw"))) inline __m256i fold(__m512i v) {
  const __m512i upper = _mm512_shuffle_i64x2(v, v, _MM_SHUFFLE(3, 2, 3, 2));
  return _mm256_add_epi32(_mm512_castsi512_si256(v), _mm512_castsi512_si256(upper));
}

// The same sums with 512-bit vectors, four rows at a time over blocks of 32 inputs.
__attribute__((target("avx512f,avx512bw"))) void exactDotsAvx512(const int16_t* q, const int16_t* w,
                                                                 int32_t count, int32_t rows,
                                                                 int64_t* sums) {
  const int32_t padded = (count + 15) / 16 * 16;
  int32_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    const int16_t* w0 = w + r * count;
    const int16_t* w1 = w0 + count;
    const int16_t* w2 = w1 + count;
    const int16_t* w3 = w2 + count;
    const bool last = r + 4 == rows;
    const int32_t end = last ? count / 16 * 16 : padded;
    __m512i l0 = _mm512_setzero_si512(), l1 = l0, l2 = l0, l3 = l0;
    int32_t j = 0;
    for (; j + 32 <= end; j += 32) {
      const __m512i a = _mm512_loadu_si512(q + j);
      l0 = _mm512_add_epi32(l0, _mm512_madd_epi16(a, _mm512_loadu_si512(w0 + j)));
      l1 = _mm512_add_epi32(l1, _mm512_madd_epi16(a, _mm512_loadu_si512(w1 + j)));
      l2 = _mm512_add_epi32(l2, _mm512_madd_epi16(a, _mm512_loadu_si512(w2 + j)));
      l3 = _mm512_add_epi32(l3, _mm512_madd_epi16(a, _mm512_loadu_si512(w3 + j)));
    }
    // Fold to 256 bits, then one more block of 16 if there is one.
    __m256i f0 = fold(l0);
    __m256i f1 = fold(l1);
    __m256i f2 = fold(l2);
    __m256i f3 = fold(l3);
    if (j + 16 <= end) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + j));
      f0 = _mm256_add_epi32(
          f0, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w0 + j))));
      f1 = _mm256_add_epi32(
          f1, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w1 + j))));
      f2 = _mm256_add_epi32(
          f2, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w2 + j))));
      f3 = _mm256_add_epi32(
          f3, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w3 + j))));
    }
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(f0, f1), _mm256_hadd_epi32(f2, f3));
    const __m128i four = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    alignas(16) int32_t parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), four);
    const int16_t* rowPointers[4] = {w0, w1, w2, w3};
    for (int k = 0; k < 4; ++k) {
      int64_t sum = parts[k];
      for (int32_t t = end; t < count; ++t) sum += static_cast<int32_t>(q[t]) * rowPointers[k][t];
      sums[r + k] = sum;
    }
  }
  if (r < rows) exactDotsPortable(q, w + r * count, count, rows - r, sums + r);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

using ExactDots = void (*)(const int16_t*, const int16_t*, int32_t, int32_t, int64_t*);

bool supported(KFVadVectorPath path) {
#if defined(KF_VAD_HAVE_AVX2)
  __builtin_cpu_init();
  if (path == KFVadVectorPath::Avx512) return __builtin_cpu_supports("avx512bw");
  if (path == KFVadVectorPath::Avx2) return __builtin_cpu_supports("avx2");
#endif
  return path == KFVadVectorPath::Portable;
}

ExactDots dotsFor(KFVadVectorPath path) {
#if defined(KF_VAD_HAVE_AVX2)
  if (path == KFVadVectorPath::Avx512) return exactDotsAvx512;
  if (path == KFVadVectorPath::Avx2) return exactDotsAvx2;
#endif
  (void)path;
  return exactDotsPortable;
}

KFVadVectorPath bestPath() {
  for (auto path : {KFVadVectorPath::Avx512, KFVadVectorPath::Avx2}) {
    if (supported(path)) return path;
  }
  return KFVadVectorPath::Portable;
}

// Every path gives the same bits; only tests choose one other than the best.
std::atomic<ExactDots> exactDots{dotsFor(bestPath())};

// One row that may saturate: blocks of 16 products that provably stay within the limits from the
// current accumulator are summed exactly, the others one product at a time with saturation.
int32_t saturatingRow(const int16_t* q, const int16_t* w, int32_t count, int32_t bias,
                      int64_t largest, const int32_t* blockAbsSum) {
  int64_t acc = 0;
  for (int32_t j = 0, block = 0; j < count; j += kKFVadBlock, ++block) {
    const int32_t end = std::min(count, j + kKFVadBlock);
    const int64_t reach = largest * blockAbsSum[block];
    if (acc + reach <= kInt32Max && acc - reach >= kInt32Min) {
      int64_t sum = 0;
      for (int32_t t = j; t < end; ++t) sum += static_cast<int32_t>(q[t]) * w[t];
      acc += sum;
    } else {
      for (int32_t t = j; t < end; ++t) acc = saturate(acc + static_cast<int32_t>(q[t]) * w[t]);
    }
  }
  return saturate(acc + bias);
}

// Sigmoid, quantise: the input of the next fixed-point layer.
}  // namespace

void KFVadQuantiseAll(const float* values, int32_t count, int16_t* quantised) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 factor = _mm_set1_ps(kInputQuantisation);
  const __m128 lowest = _mm_set1_ps(-32768.0f);
  const __m128 highest = _mm_set1_ps(32767.0f);
  for (; i + 8 <= count; i += 8) {
    __m128 a = _mm_mul_ps(_mm_loadu_ps(values + i), factor);
    __m128 b = _mm_mul_ps(_mm_loadu_ps(values + i + 4), factor);
    a = _mm_and_ps(a, _mm_cmpord_ps(a, a));  // not a number: 0
    b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
    a = _mm_min_ps(_mm_max_ps(a, lowest), highest);
    b = _mm_min_ps(_mm_max_ps(b, lowest), highest);
    // Truncation toward zero; the values fit in int16, so packing changes nothing.
    const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(quantised + i), packed);
  }
#endif
  for (; i < count; ++i) quantised[i] = KFVadQuantise(values[i]);
}

namespace {

// Sigmoid, then quantisation, of a hidden layer. Only the quantised value goes on, and it is
// known without the exponential at both ends: for x >= 18, e^-x < 2^-25 even with the
// exponential's error of under one unit in the last place, so the sigmoid rounds to 1.0f and
// quantises to 2000; for x <= -8 the sigmoid is below 3.36e-4 and 2000 times it truncates to 0.
void activate(const float* values, int32_t count, int16_t* quantised) {
  constexpr float kSurelyOne = 18.0f;
  constexpr float kSurelyZero = -8.0f;
  float activated[kKFVadInputs];
  for (int32_t i = 0; i < count; ++i) {
    const float x = values[i];
    activated[i] = x >= kSurelyOne ? 1.0f : (x <= kSurelyZero ? 0.0f : KFVadSigmoid(x));
  }
  KFVadQuantiseAll(activated, count, quantised);
}

}  // namespace

int16_t KFVadQuantise(float value) {
  float q = value * kInputQuantisation;
  q = q == q ? q : 0.0f;  // not a number: 0
  q = q < -32768.0f ? -32768.0f : q;
  q = q > 32767.0f ? 32767.0f : q;
  return static_cast<int16_t>(static_cast<int32_t>(q));
}

float KFVadSigmoid(float x) {
  if (x > 0) return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x))));
  const double e = static_cast<float>(std::exp(static_cast<double>(x)));
  return static_cast<float>(e / (e + 1.0));
}

void KFVadSoftmax(const float* input, float* output, int32_t count) {
  float largest = input[0];
  for (int32_t i = 1; i < count; ++i) largest = std::max(largest, input[i]);
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    output[i] = static_cast<float>(std::exp(static_cast<double>(input[i] - largest)));
    sum += output[i];
  }
  for (int32_t i = 0; i < count; ++i) output[i] = output[i] / sum;
}

void KFVadDenseLayer(const float* input, int32_t inputs, const float* weights, const float* biases,
                     int32_t outputs, float* output) {
  for (int32_t i = 0; i < outputs; ++i) {
    const float* row = weights + i * inputs;
    float sum = 0.0f;
    for (int32_t j = 0; j < inputs; ++j) sum += input[j] * row[j];
    output[i] = sum + biases[i];
  }
}

void KFVadQuantisedLayerReference(const int16_t* input, int32_t inputs, const int16_t* weights,
                                  const int32_t* biases, int32_t outputs, float scale,
                                  float* output) {
  for (int32_t i = 0; i < outputs; ++i) {
    const int16_t* row = weights + i * inputs;
    int32_t acc = 0;
    for (int32_t j = 0; j < inputs; ++j) {
      acc = saturate(static_cast<int64_t>(acc) + static_cast<int32_t>(input[j]) * row[j]);
    }
    acc = saturate(static_cast<int64_t>(acc) + biases[i]);
    output[i] = static_cast<float>(acc) * scale;
  }
}

bool KFVadUseVectorPath(KFVadVectorPath path) {
  if (!supported(path)) return false;
  exactDots.store(dotsFor(path));
  return true;
}

KFVadVectorPath KFVadBestVectorPath() { return bestPath(); }

void KFVadComputeAbsSums(const int16_t* weights, int32_t inputs, int32_t outputs,
                         int64_t* rowAbsSum, int32_t* blockAbsSum) {
  const int32_t blocks = (inputs + kKFVadBlock - 1) / kKFVadBlock;
  for (int32_t i = 0; i < outputs; ++i) {
    int64_t total = 0;
    for (int32_t b = 0; b < blocks; ++b) {
      int32_t sum = 0;
      for (int32_t j = b * kKFVadBlock; j < std::min(inputs, (b + 1) * kKFVadBlock); ++j) {
        sum += std::abs(static_cast<int32_t>(weights[i * inputs + j]));
      }
      blockAbsSum[i * blocks + b] = sum;
      total += sum;
    }
    rowAbsSum[i] = total;
  }
}

void KFVadQuantisedLayer(const int16_t* input, int32_t inputs, const int16_t* weights,
                         const int32_t* biases, const int64_t* rowAbsSum,
                         const int32_t* blockAbsSum, int32_t outputs, float scale, float* output) {
  int32_t highest = 0, lowest = 0;
  for (int32_t j = 0; j < inputs; ++j) {
    highest = std::max<int32_t>(highest, input[j]);
    lowest = std::min<int32_t>(lowest, input[j]);
  }
  const int64_t largest = std::max(highest, -lowest);
  // The vector sums read the input in blocks of 16: pad it with zeros.
  alignas(32) int16_t padded[kKFVadPaddedInputs];
  const int16_t* q = input;
  if (inputs % 16 != 0 && inputs <= kKFVadPaddedInputs - 16) {
    std::memcpy(padded, input, sizeof(int16_t) * inputs);
    std::memset(padded + inputs, 0, sizeof(int16_t) * (kKFVadPaddedInputs - inputs));
    q = padded;
  }
  // Runs of rows that cannot saturate go through the vector sums together.
  int32_t i = 0;
  while (i < outputs) {
    int32_t end = i;
    while (end < outputs && largest * rowAbsSum[end] <= kInt32Max) ++end;
    if (end > i) {
      int64_t sums[kKFVadHidden];
      for (int32_t start = i; start < end; start += kKFVadHidden) {
        const int32_t rows = std::min<int32_t>(kKFVadHidden, end - start);
        exactDots.load(std::memory_order_relaxed)(q, weights + start * inputs, inputs, rows, sums);
        for (int32_t r = 0; r < rows; ++r) {
          const int32_t acc = saturate(sums[r] + biases[start + r]);
          output[start + r] = static_cast<float>(acc) * scale;
        }
      }
      i = end;
      continue;
    }
    const int32_t blocks = (inputs + kKFVadBlock - 1) / kKFVadBlock;
    const int32_t acc = saturatingRow(input, weights + i * inputs, inputs, biases[i], largest,
                                      blockAbsSum + i * blocks);
    output[i] = static_cast<float>(acc) * scale;
    ++i;
  }
}

void KFVadRunQuantisedMlp(KFVadDetectorState* state) {
  const KFVadModel& model = *state->model;
  float values[kKFVadInputs];
  float hidden[kKFVadInputs];
  int16_t quantised[kKFVadInputs];

  KFVadQuantiseAll(state->networkInput, kKFVadInputs, quantised);
  KFVadQuantisedLayer(quantised, kKFVadInputs, model.quantWeights1.data(),
                      model.quantBiases1.data(), state->rowAbsSum1, state->blockAbsSum1,
                      kKFVadHidden, model.quantScales[0], values);
  activate(values, kKFVadHidden, quantised);
  KFVadQuantisedLayer(quantised, kKFVadHidden, model.quantWeights2.data(),
                      model.quantBiases2.data(), state->rowAbsSum2, state->blockAbsSum2,
                      kKFVadHidden, model.quantScales[1], hidden);
  activate(hidden, kKFVadHidden, quantised);
  KFVadQuantisedLayer(quantised, kKFVadHidden, model.quantWeights3.data(),
                      model.quantBiases3.data(), state->rowAbsSum3, state->blockAbsSum3,
                      kKFVadOutputs, model.quantScales[2], values);
  KFVadSoftmax(values, state->networkOutput, kKFVadOutputs);
}

void KFVadRunFloatMlp(KFVadDetectorState* state) {
  const KFVadModel& model = *state->model;
  float first[kKFVadInputs];
  float second[kKFVadInputs];
  KFVadDenseLayer(state->networkInput, kKFVadInputs, model.floatWeights1.data(),
                  model.floatBiases1.data(), kKFVadHidden, first);
  for (int32_t i = 0; i < kKFVadHidden; ++i) first[i] = KFVadSigmoid(first[i]);
  KFVadDenseLayer(first, kKFVadHidden, model.floatWeights2.data(), model.floatBiases2.data(),
                  kKFVadHidden, second);
  for (int32_t i = 0; i < kKFVadHidden; ++i) second[i] = KFVadSigmoid(second[i]);
  KFVadDenseLayer(second, kKFVadHidden, model.floatWeights3.data(), model.floatBiases3.data(),
                  kKFVadOutputs, first);
  KFVadSoftmax(first, state->networkOutput, kKFVadOutputs);
}
