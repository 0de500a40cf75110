#pragma once

#include <array>
#include <cstdint>

#include "speech/vad/KFVadModel.h"

inline constexpr int kKFVadWindowLength = 400;  // 25 ms at 16 kHz
inline constexpr int kKFVadHopLength = 160;     // 10 ms
inline constexpr int kKFVadFftLength = 512;     // real transform length (complex size 256)
inline constexpr int kKFVadSpectrumBins = kKFVadFftLength / 2 + 1;

// Summation range (first bin, last bin) of each mel band, inclusive. The last bin of each range
// is the one after the band's last nonzero weight.
inline constexpr std::array<std::array<int32_t, 2>, kKFVadBands> kKFVadBandRanges = {{
    {4, 9},    {6, 13},   {9, 16},    {13, 21},   {16, 25},   {21, 30},   {25, 36},
    {30, 42},  {36, 49},  {42, 56},   {49, 64},   {56, 74},   {64, 84},   {74, 95},
    {84, 107}, {95, 121}, {107, 136}, {121, 153}, {136, 172}, {153, 192},
}};

// The front end's fixed tables, computed once from their rules and constant afterwards.
// Any thread.
struct KFVadTables {
  // w[n] = (0.5 - 0.5 cos(2 pi n / 399))^0.85, rounded to six decimal places.
  std::array<float, kKFVadWindowLength> window{};
  // Triangular filters on the mel scale (mel(f) = 1127 ln(1 + f/700)), 22 edges equally spaced
  // from mel(100 Hz) to mel(6000 Hz), one row per band indexed by FFT bin (31.25 Hz apart),
  // rounded to six decimal places.
  std::array<std::array<float, kKFVadFftLength>, kKFVadBands> bandWeights{};

  static const KFVadTables& shared();
};

// value rounded to six decimal places, as the nearest float32 to that decimal.
float KFVadRoundToSixPlaces(double value);
