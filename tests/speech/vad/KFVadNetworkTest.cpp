#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vad/KFVadInternal.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(KFVadNetworkTest, InputsAreScaledClippedAndTruncated) {
  struct Case {
    float input;
    int16_t expected;
  };
  const Case cases[] = {
      {0.0f, 0},
      {0.00049f, 0},
      {-0.00049f, 0},
      {-0.0006f, -1},
      {1.23456f, 2469},
      {-1.23456f, -2469},
      {16.3836f, 32767},
      {16.4f, 32767},
      {1e30f, 32767},
      {-16.384f, -32768},
      {-16.3845f, -32768},
      {-1e30f, -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  std::vector<float> inputs;
  for (const Case& c : cases) {
    EXPECT_EQ(KFVadQuantise(c.input), c.expected) << c.input;
    inputs.push_back(c.input);
  }
  // The vectorised form agrees on the same cases and on many more, in every lane position.
  std::mt19937 random(1);
  const float edges[] = {16.3835f,
                         -16.384f,
                         16.38349f,
                         0.0005f,
                         -0.0005f,
                         -0.0f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
  inputs.insert(inputs.end(), std::begin(edges), std::end(edges));
  for (int i = 0; i < 500; ++i) inputs.push_back(std::normal_distribution<float>(0, 8)(random));
  std::vector<int16_t> all(inputs.size());
  KFVadQuantiseAll(inputs.data(), static_cast<int32_t>(inputs.size()), all.data());
  for (size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(all[i], KFVadQuantise(inputs[i])) << inputs[i];
}

// One row, its bias and scale, through both forms of the layer.
struct Row {
  std::vector<int16_t> input;
  std::vector<int16_t> weights;
  int32_t bias = 0;

  float reference(float scale = 1.0f) const {
    float out = 0;
    KFVadQuantisedLayerReference(input.data(), static_cast<int32_t>(input.size()), weights.data(),
                                 &bias, 1, scale, &out);
    return out;
  }
  float fast(float scale = 1.0f) const {
    float out = 0;
    const auto inputs = static_cast<int32_t>(input.size());
    int64_t sum = 0;
    std::vector<int32_t> blocks((inputs + 15) / 16);
    KFVadComputeAbsSums(weights.data(), inputs, 1, &sum, blocks.data());
    KFVadQuantisedLayer(input.data(), inputs, weights.data(), &bias, &sum, blocks.data(), 1, scale,
                        &out);
    return out;
  }
};

TEST(KFVadNetworkTest, AccumulatorSaturatesAfterEveryAddition) {
  // Three large positive products pass the top, three negative ones come back: saturating in
  // order leaves INT32_MAX - 3 * 32767 * 32768, not the exact sum -3 * 32767.
  Row row{std::vector<int16_t>(6, 32767), {32767, 32767, 32767, -32768, -32768, -32768}, 0};
  const double expected = static_cast<double>(kMax) - 3.0 * 32767 * 32768;
  EXPECT_EQ(row.reference(), static_cast<float>(static_cast<int32_t>(expected)));
  EXPECT_EQ(row.fast(), row.reference());

  // The same going below the bottom.
  Row down{std::vector<int16_t>(6, -32768), {32767, 32767, 32767, -32768, -32768, -32768}, 0};
  const double expectedDown = static_cast<double>(kMin) + 3.0 * 32768 * 32768;
  EXPECT_EQ(down.reference(), static_cast<float>(static_cast<int64_t>(expectedDown)));
  EXPECT_EQ(down.fast(), down.reference());

  // The bias is added with saturation too.
  Row biased{{32767, 32767}, {32767, 32767}, kMax};
  EXPECT_EQ(biased.reference(), static_cast<float>(kMax));
  EXPECT_EQ(biased.fast(), biased.reference());
  Row negative{{-32768, -32768}, {32767, 32767}, kMin};
  EXPECT_EQ(negative.reference(), static_cast<float>(kMin));
  EXPECT_EQ(negative.fast(), negative.reference());
  // Two (-32768)^2 products overflow a pairwise 32-bit sum: the fast path must not be taken.
  Row corner{std::vector<int16_t>(8, -32768), std::vector<int16_t>(8, -32768), 0};
  EXPECT_EQ(corner.reference(), static_cast<float>(kMax));
  EXPECT_EQ(corner.fast(), corner.reference());
}

TEST(KFVadNetworkTest, FastLayerIsBitIdenticalToTheStraightforwardForm) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 3000; ++trial) {
    const int inputs = std::uniform_int_distribution<int>(1, 400)(random);
    const int inputRange = std::uniform_int_distribution<int>(0, 15)(random);
    const int weightRange = std::uniform_int_distribution<int>(0, 15)(random);
    auto draw = [&](int bits) {
      const int limit = (1 << bits);
      return static_cast<int16_t>(
          std::clamp(std::uniform_int_distribution<int>(-limit, limit - 1)(random), -32768, 32767));
    };
    Row row;
    for (int j = 0; j < inputs; ++j) {
      row.input.push_back(draw(inputRange));
      row.weights.push_back(draw(weightRange));
    }
    row.bias = std::uniform_int_distribution<int32_t>(kMin, kMax)(random);
    const float scale = std::uniform_real_distribution<float>(1e-9f, 1e-3f)(random);
    const float reference = row.reference(scale);
    const float fast = row.fast(scale);
    EXPECT_EQ(std::memcmp(&reference, &fast, sizeof(float)), 0) << "trial " << trial;
  }
}

TEST(KFVadNetworkTest, WholeLayersMixingSafeAndSaturatingRowsMatchBitForBit) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 60; ++trial) {
    const int inputs = trial % 2 == 0 ? kKFVadInputs : kKFVadHidden;
    const int outputs = std::uniform_int_distribution<int>(1, kKFVadHidden)(random);
    std::vector<int16_t> input(inputs), weights(inputs * outputs);
    std::vector<int32_t> biases(outputs);
    const int inputLimit = std::uniform_int_distribution<int>(1, 32767)(random);
    for (auto& q : input)
      q = static_cast<int16_t>(std::uniform_int_distribution<int>(-inputLimit, inputLimit)(random));
    for (int i = 0; i < outputs; ++i) {
      // Some rows small enough for the vector sums, others able to saturate.
      const int limit = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 32767 : 150;
      for (int j = 0; j < inputs; ++j) {
        weights[i * inputs + j] =
            static_cast<int16_t>(std::uniform_int_distribution<int>(-limit, limit)(random));
      }
      biases[i] = std::uniform_int_distribution<int32_t>(kMin, kMax)(random);
    }
    std::vector<int64_t> rowSums(outputs);
    std::vector<int32_t> blockSums(outputs * ((inputs + 15) / 16));
    KFVadComputeAbsSums(weights.data(), inputs, outputs, rowSums.data(), blockSums.data());
    std::vector<float> fast(outputs), reference(outputs);
    KFVadQuantisedLayer(input.data(), inputs, weights.data(), biases.data(), rowSums.data(),
                        blockSums.data(), outputs, 1e-6f, fast.data());
    KFVadQuantisedLayerReference(input.data(), inputs, weights.data(), biases.data(), outputs,
                                 1e-6f, reference.data());
    ASSERT_EQ(std::memcmp(fast.data(), reference.data(), sizeof(float) * outputs), 0)
        << "trial " << trial;
  }
}

TEST(KFVadNetworkTest, FastPathBoundaryIsExact) {
  // max |q| * sum |W| = 32767 * 65535, just inside int32: the vectorised sum is taken.
  Row inside{std::vector<int16_t>(9, 32767), {32767, 32767, 1, 0, 0, 0, 0, 0, 0}, 5};
  EXPECT_EQ(inside.fast(), inside.reference());
  // A row that can pass the top falls back and saturates like the straightforward form.
  Row outside{std::vector<int16_t>(9, 32767), {32767, 32767, 32767, 0, 0, 0, 0, 0, 0}, -5};
  EXPECT_EQ(outside.fast(), outside.reference());
  EXPECT_EQ(outside.reference(), static_cast<float>(kMax - 5));
}

TEST(KFVadNetworkTest, SigmoidAndSoftmaxFollowTheirFormulas) {
  for (float x : {-30.0f, -5.0f, -0.5f, 0.0f, 0.5f, 5.0f, 30.0f}) {
    const double expected = 1.0 / (1.0 + std::exp(-static_cast<double>(x)));
    EXPECT_NEAR(KFVadSigmoid(x), expected, 1e-7) << x;
  }
  EXPECT_EQ(KFVadSigmoid(0.0f), 0.5f);
  EXPECT_EQ(KFVadSigmoid(-200.0f), 0.0f);
  EXPECT_EQ(KFVadSigmoid(200.0f), 1.0f);

  const float input[2] = {1.0f, 3.0f};
  float output[2];
  KFVadSoftmax(input, output, 2);
  EXPECT_NEAR(output[0], 1.0 / (1.0 + std::exp(2.0)), 1e-7);
  EXPECT_NEAR(output[0] + output[1], 1.0, 1e-7);
  const float extreme[2] = {-200.0f, 200.0f};
  KFVadSoftmax(extreme, output, 2);
  EXPECT_EQ(output[0], 0.0f);
  EXPECT_EQ(output[1], 1.0f);
}

TEST(KFVadNetworkTest, SigmoidQuantisesToTheEndsBeyondTheShortcutLimits) {
  // The hidden layers skip the exponential beyond these limits; the full form agrees there.
  for (float x = 18.0f; x < 200.0f; x = std::nextafter(x * 1.01f, 1e9f)) {
    EXPECT_EQ(KFVadQuantise(KFVadSigmoid(x)), 2000) << x;
  }
  for (float x = -8.0f; x > -200.0f; x = std::nextafter(x * 1.01f, -1e9f)) {
    EXPECT_EQ(KFVadQuantise(KFVadSigmoid(x)), 0) << x;
  }
  EXPECT_EQ(KFVadQuantise(KFVadSigmoid(std::nextafter(18.0f, 0.0f))), 2000);
  EXPECT_EQ(KFVadQuantise(KFVadSigmoid(-8.0f)), 0);
  EXPECT_LT(KFVadQuantise(KFVadSigmoid(-7.0f)), 2);
}

TEST(KFVadNetworkTest, DenseLayerAccumulatesInOrderThenAddsTheBias) {
  // 1e8 + 1 - 1e8 in float32 order is 0, not 1.
  const float input[3] = {1e8f, 1.0f, -1e8f};
  const float weights[3] = {1.0f, 1.0f, 1.0f};
  const float bias = 0.5f;
  float out = 0;
  KFVadDenseLayer(input, 3, weights, &bias, 1, &out);
  EXPECT_EQ(out, 0.5f);
}

}  // namespace
