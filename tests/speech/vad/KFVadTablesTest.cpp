#include "speech/vad/KFVadTables.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

TEST(KFVadTablesTest, WindowFollowsItsRule) {
  const auto& w = KFVadTables::shared().window;
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[399], 0.0f);
  for (int n = 0; n < 400; ++n) {
    const double exact = std::pow(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / 399), 0.85);
    EXPECT_NEAR(w[n], exact, 5e-7 + 6e-8) << n;         // rounding, then float
    EXPECT_EQ(w[n], KFVadRoundToSixPlaces(w[n])) << n;  // exactly six decimal places
    EXPECT_EQ(w[n], w[399 - n]) << n;
  }
  EXPECT_EQ(w[199], w[200]);
  EXPECT_GT(w[199], 0.99f);
}

TEST(KFVadTablesTest, RoundingToSixPlacesGivesTheNearestFloatOfTheDecimal) {
  EXPECT_EQ(KFVadRoundToSixPlaces(0.1234564), 0.123456f);
  EXPECT_EQ(KFVadRoundToSixPlaces(0.1234566), 0.123457f);
  EXPECT_EQ(KFVadRoundToSixPlaces(0.0000004), 0.0f);
  EXPECT_EQ(KFVadRoundToSixPlaces(1.0), 1.0f);
}

TEST(KFVadTablesTest, BandWeightsAreTriangularAndMatchTheBandRanges) {
  const auto& tables = KFVadTables::shared();
  for (int b = 0; b < kKFVadBands; ++b) {
    SCOPED_TRACE(b);
    int first = -1, last = -1;
    float peak = 0.0f;
    for (int k = 0; k < kKFVadFftLength; ++k) {
      const float weight = tables.bandWeights[b][k];
      EXPECT_GE(weight, 0.0f);
      EXPECT_LE(weight, 1.0f);
      EXPECT_EQ(weight, KFVadRoundToSixPlaces(weight));
      if (weight != 0.0f) {
        if (first < 0) first = k;
        last = k;
        peak = std::max(peak, weight);
      }
    }
    EXPECT_EQ(first, kKFVadBandRanges[b][0]);
    EXPECT_EQ(last + 1, kKFVadBandRanges[b][1]);
    EXPECT_EQ(tables.bandWeights[b][kKFVadBandRanges[b][1]], 0.0f);
    EXPECT_GT(peak, 0.5f);
    // Rising, then falling.
    int k = first;
    while (k < last && tables.bandWeights[b][k + 1] >= tables.bandWeights[b][k]) ++k;
    while (k < last && tables.bandWeights[b][k + 1] <= tables.bandWeights[b][k]) ++k;
    EXPECT_EQ(k, last);
  }
  // Neighbouring triangles add up to about 1 where they overlap.
  for (int k = kKFVadBandRanges[1][0]; k < kKFVadBandRanges[0][1]; ++k) {
    EXPECT_NEAR(tables.bandWeights[0][k] + tables.bandWeights[1][k], 1.0, 2e-6) << k;
  }
}

}  // namespace
