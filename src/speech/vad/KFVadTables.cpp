/*
 * Computes the window and the mel filters from their formulas on first use, passing each entry
 * through the six-place rounding. Later callers share that one result.
 */
#include "speech/vad/KFVadTables.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace {

double mel(double hertz) { return 1127.0 * std::log(1.0 + hertz / 700.0); }

KFVadTables buildTables() {
  KFVadTables tables;
  for (int n = 0; n < kKFVadWindowLength; ++n) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / 399.0);
    tables.window[n] = KFVadRoundToSixPlaces(std::pow(hann, 0.85));
  }

  // Band b rises from edge b to edge b + 1 and falls to edge b + 2, hence two more edges than
  // bands.
  constexpr int kEdges = kKFVadBands + 2;
  double edges[kEdges];
  const double low = mel(100.0), high = mel(6000.0);
  for (int e = 0; e < kEdges; ++e) edges[e] = low + (high - low) * e / (kEdges - 1);
  for (int b = 0; b < kKFVadBands; ++b) {
    for (int k = 0; k < kKFVadFftLength; ++k) {
      const double m = mel(31.25 * k);
      double weight = 0.0;
      if (edges[b] < m && m < edges[b + 1]) {
        // Band 0 at bin 4 (125 Hz, about 185.2 mel) lies between edges 150.5 and 264.5, so its
        // weight is about 0.304.
        weight = (m - edges[b]) / (edges[b + 1] - edges[b]);
      } else if (edges[b + 1] <= m && m < edges[b + 2]) {
        weight = (edges[b + 2] - m) / (edges[b + 2] - edges[b + 1]);
      }
      tables.bandWeights[b][k] = KFVadRoundToSixPlaces(weight);
    }
  }
  return tables;
}

}  // namespace

float KFVadRoundToSixPlaces(double value) {
  char text[64];
  // Neither to_chars nor from_chars depends on the locale, so the decimal point is a dot in both
  // directions.
  const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  float result = 0.0f;
  std::from_chars(text, printed.ptr, result);
  return result;
}

const KFVadTables& KFVadTables::shared() {
  static const KFVadTables tables = buildTables();
  return tables;
}
