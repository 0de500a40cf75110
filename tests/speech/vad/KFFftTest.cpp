#include "speech/vad/KFFft.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::complex<double>> naiveDft(const std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum;
    for (size_t t = 0; t < n; ++t) {
      const double angle = -2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / n;
      sum += x[t] * std::complex<double>(std::cos(angle), std::sin(angle));
    }
    out[k] = sum;
  }
  return out;
}

int reverse(int value, int bits) {
  int result = 0;
  for (int b = 0; b < bits; ++b) result = (result << 1) | ((value >> b) & 1);
  return result;
}

struct FftContext {
  explicit FftContext(int log2Size) : context(KFFftInit(log2Size)) {}
  ~FftContext() { KFFftRelease(context); }
  KFFftContext* context;
};

TEST(KFFftTest, ComplexTransformMatchesNaiveDftForEverySize) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  for (int m = 0; m <= 10; ++m) {
    SCOPED_TRACE(m);
    FftContext fft(m);
    ASSERT_NE(fft.context, nullptr);
    const int n = 1 << m;
    std::vector<float> re(n), im(n);
    std::vector<std::complex<double>> input(n);
    for (int i = 0; i < n; ++i) {
      re[i] = value(random);
      im[i] = value(random);
      input[i] = {re[i], im[i]};
    }
    const auto expected = naiveDft(input);
    KFComplexFft(fft.context, re.data(), im.data());
    double largest = 1.0;
    for (const auto& e : expected) largest = std::max(largest, std::abs(e));
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(re[k], expected[k].real(), largest * 2e-6) << "bin " << k;
      EXPECT_NEAR(im[k], expected[k].imag(), largest * 2e-6) << "bin " << k;
    }
  }
}

TEST(KFFftTest, ComplexTransformOfAnImpulseAndOfOneToneIsExactInShape) {
  FftContext fft(8);
  std::vector<float> re(256, 0.0f), im(256, 0.0f);
  re[0] = 1.0f;
  KFComplexFft(fft.context, re.data(), im.data());
  for (int k = 0; k < 256; ++k) {
    EXPECT_FLOAT_EQ(re[k], 1.0f);
    EXPECT_FLOAT_EQ(im[k], 0.0f);
  }
  // e^(j 2 pi 5 n / 256) lands in bin 5 only: this catches a wrong output permutation.
  for (int t = 0; t < 256; ++t) {
    re[t] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 5 * t / 256));
    im[t] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 5 * t / 256));
  }
  KFComplexFft(fft.context, re.data(), im.data());
  for (int k = 0; k < 256; ++k) {
    EXPECT_NEAR(re[k], k == 5 ? 256.0 : 0.0, 1e-3) << k;
    EXPECT_NEAR(im[k], 0.0, 1e-3) << k;
  }
}

TEST(KFFftTest, RealTransformIsPackedDftOf512Values) {
  FftContext fft(8);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-32768.0f, 32767.0f);
  std::vector<float> x(512);
  std::vector<std::complex<double>> input(512);
  for (int i = 0; i < 512; ++i) {
    x[i] = value(random);
    input[i] = x[i];
  }
  const auto expected = naiveDft(input);
  KFRealFft(fft.context, x.data());
  double largest = 1.0;
  for (const auto& e : expected) largest = std::max(largest, std::abs(e));
  const double tolerance = largest * 2e-6;
  EXPECT_NEAR(x[0], expected[0].real(), tolerance);    // X_0, real
  EXPECT_NEAR(x[1], expected[256].real(), tolerance);  // X_256, real
  EXPECT_NEAR(expected[0].imag(), 0.0, tolerance);
  EXPECT_NEAR(expected[256].imag(), 0.0, tolerance);
  for (int k = 1; k < 256; ++k) {
    EXPECT_NEAR(x[2 * k], expected[k].real(), tolerance) << "bin " << k;
    EXPECT_NEAR(x[2 * k + 1], expected[k].imag(), tolerance) << "bin " << k;
  }
}

TEST(KFFftTest, RealTransformMatchesNaiveDftForOtherSizes) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  for (int m : {1, 2, 3, 4, 5, 9, 11}) {
    SCOPED_TRACE(m);
    FftContext fft(m);
    const int n = 1 << m;
    std::vector<float> x(2 * n);
    std::vector<std::complex<double>> input(2 * n);
    for (int i = 0; i < 2 * n; ++i) {
      x[i] = value(random);
      input[i] = x[i];
    }
    const auto expected = naiveDft(input);
    KFRealFft(fft.context, x.data());
    double largest = 1.0;
    for (const auto& e : expected) largest = std::max(largest, std::abs(e));
    // The rotating pair of the post-processing drifts a little over long transforms.
    const double tolerance = largest * (m >= 9 ? 1e-5 : 3e-6);
    EXPECT_NEAR(x[0], expected[0].real(), tolerance);
    EXPECT_NEAR(x[1], expected[n].real(), tolerance);
    for (int k = 1; k < n; ++k) {
      EXPECT_NEAR(x[2 * k], expected[k].real(), tolerance) << "bin " << k;
      EXPECT_NEAR(x[2 * k + 1], expected[k].imag(), tolerance) << "bin " << k;
    }
  }
}

TEST(KFFftTest, RealTransformOfACosineAtBin128UsesTheMiddlePair) {
  FftContext fft(8);
  std::vector<float> x(512);
  for (int t = 0; t < 512; ++t) x[t] = (t % 4 == 0) ? 1.0f : (t % 4 == 2 ? -1.0f : 0.0f);
  KFRealFft(fft.context, x.data());
  EXPECT_NEAR(x[256], 256.0, 1e-3);  // Re X_128
  EXPECT_NEAR(x[257], 0.0, 1e-3);
  EXPECT_NEAR(x[0], 0.0, 1e-3);
  EXPECT_NEAR(x[1], 0.0, 1e-3);
}

TEST(KFFftTest, BitReversalTableReversesTheHalfWidthBits) {
  for (int m : {2, 3, 7, 8, 9, 10}) {
    SCOPED_TRACE(m);
    FftContext fft(m);
    const int bits = (m + 1) / 2;
    for (int i = 0; i < (1 << bits); ++i) EXPECT_EQ(fft.context->bitReversal[i], reverse(i, bits));
  }
}

TEST(KFFftTest, TwiddleTablesFollowTheirRule) {
  FftContext fft(8);
  ASSERT_TRUE(fft.context->builtInTwiddles);
  const int sizes[] = {256, 128, 64, 32, 16};
  for (int s = 0; s < 5; ++s) {
    const int n = sizes[s];
    const int count = n / 4 - 2;
    const float* table = fft.context->twiddles[s];
    int k = 0;
    for (int j = 1; j < n / 4; ++j) {
      if (j == n / 8) continue;
      const double a = 2.0 * std::numbers::pi * j / n;
      EXPECT_NEAR(table[k], std::cos(a), 1e-6);
      EXPECT_NEAR(table[count + k], -(std::cos(a) + std::sin(a)), 2e-6);
      EXPECT_NEAR(table[2 * count + k], std::sin(a) - std::cos(a), 2e-6);
      EXPECT_NEAR(table[3 * count + k], std::cos(3 * a), 1e-6);
      EXPECT_NEAR(table[4 * count + k], -(std::cos(3 * a) + std::sin(3 * a)), 2e-6);
      EXPECT_NEAR(table[5 * count + k], std::sin(3 * a) - std::cos(3 * a), 2e-6);
      ++k;
    }
    EXPECT_EQ(k, count);
  }
  // Another size computes its own tables, with the same values for the stages they share.
  FftContext other(9);
  ASSERT_FALSE(other.context->builtInTwiddles);
  for (int i = 0; i < 6 * 62; ++i)
    EXPECT_EQ(other.context->twiddles[1][i], fft.context->twiddles[0][i]);
}

TEST(KFFftTest, OutOfRangeSizesAreRefused) {
  EXPECT_EQ(KFFftInit(-1), nullptr);
  EXPECT_EQ(KFFftInit(21), nullptr);
  KFFftRelease(nullptr);
}

}  // namespace
