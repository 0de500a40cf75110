#pragma once

// The detector's state and its internal steps, for the detector's own sources, its tests and
// developer tools. Not part of the public interface (KFVad.h).

#include <cstdint>

#include "speech/vad/KFFft.h"
#include "speech/vad/KFVad.h"
#include "speech/vad/KFVadModel.h"
#include "speech/vad/KFVadTables.h"

inline constexpr int32_t kKFVadInitialised = 42;
inline constexpr int kKFVadPendingCapacity = 6400;
inline constexpr int kKFVadHistoryCapacity = 800;  // 40 feature frames
inline constexpr int kKFVadBlock = 16;             // weights per bounded block
inline constexpr int kKFVadBlocks1 = (kKFVadInputs + kKFVadBlock - 1) / kKFVadBlock;
inline constexpr int kKFVadBlocks2 = (kKFVadHidden + kKFVadBlock - 1) / kKFVadBlock;

// Everything a detector holds between frames.
struct KFVadDetectorState {
  KFFftContext* fft = nullptr;
  float runningMean[kKFVadBands];
  int16_t pendingCount = 0;  // samples
  int16_t featureCount = 0;  // floats, 20 per feature frame
  float pending[kKFVadPendingCapacity];
  float history[kKFVadHistoryCapacity];
  float work[kKFVadFftLength];
  float networkInput[kKFVadInputs];
  float networkOutput[kKFVadOutputs];  // [0] non-speech, [1] speech
  float threshold = 1.0f;
  int32_t quantisedNetwork = 1;  // nonzero: the fixed-point network runs

  // Set by init: the model and the fixed tables in use.
  const KFVadModel* model = nullptr;
  const KFVadTables* tables = nullptr;
  // Per quantised row, the sum of |weight|, and the same per block of 16 weights: they bound how
  // far the accumulator can move, which decides where it provably cannot saturate.
  int64_t rowAbsSum1[kKFVadHidden];
  int64_t rowAbsSum2[kKFVadHidden];
  int64_t rowAbsSum3[kKFVadOutputs];
  int32_t blockAbsSum1[kKFVadHidden * kKFVadBlocks1];
  int32_t blockAbsSum2[kKFVadHidden * kKFVadBlocks2];
  int32_t blockAbsSum3[kKFVadOutputs * kKFVadBlocks2];
};

struct WebRtcVadInst {
  int32_t initFlag = 0;
  KFVadDetectorState* state = nullptr;
};

// KFVadInit with a given model (which must outlive the handle's use of it).
int32_t KFVadInitWithModel(WebRtcVadInst* handle, const KFVadModel& model);

// One accepted frame of 160 samples to a decision.
int32_t KFVadProcessFrame(KFVadDetectorState* state, const int16_t* samples);

// Buffers samples and turns every complete window into a feature frame. -1 (nothing changed)
// when they would not fit.
int32_t KFVadAddSamples(KFVadDetectorState* state, const float* samples, int32_t count);

// The 20 log band energies of one 400-sample window into features; returns whether the window
// is digital silence.
bool KFVadComputeFeatures(KFVadDetectorState* state, const float* window, float* features);

// Updates the running mean (unless the window was silent) and subtracts it.
void KFVadNormaliseFeatures(KFVadDetectorState* state, float* features, bool silent);

// Fills the network input from the feature history: -1 when it is empty, 0 when 19 or more
// frames were held (the oldest is then dropped), 1 when fewer (the oldest frame is repeated).
int32_t KFVadStackFrames(KFVadDetectorState* state);

// The two forms of the network, from networkInput to networkOutput.
void KFVadRunQuantisedMlp(KFVadDetectorState* state);
void KFVadRunFloatMlp(KFVadDetectorState* state);

// y_i = sum_j x_j W_ij (float32, in order of j) + b_i.
void KFVadDenseLayer(const float* input, int32_t inputs, const float* weights, const float* biases,
                     int32_t outputs, float* output);

// Quantised layer: saturating int32 accumulation of q_j * W_ij in order of j, then the bias,
// then float(acc) * scale. The straightforward form, always exact.
void KFVadQuantisedLayerReference(const int16_t* input, int32_t inputs, const int16_t* weights,
                                  const int32_t* biases, int32_t outputs, float scale,
                                  float* output);

// The same layer, with the same bits, faster: rows whose accumulator provably cannot saturate
// (max |q| * sum |W_i| fits in int32) go through vectorised exact sums; in the other rows each
// block of 16 products is summed exactly when it provably cannot reach a limit from the current
// accumulator, and one product at a time with saturation otherwise. rowAbsSum holds sum |W_i| per
// row, blockAbsSum the sums per block of 16 (KFVadComputeAbsSums).
void KFVadQuantisedLayer(const int16_t* input, int32_t inputs, const int16_t* weights,
                         const int32_t* biases, const int64_t* rowAbsSum,
                         const int32_t* blockAbsSum, int32_t outputs, float scale, float* output);

// The instruction sets the quantised layers' exact sums can use; all give the same bits.
enum class KFVadVectorPath { Portable, Avx2, Avx512 };
// Selects a path for the whole process (tests); false when the processor lacks it.
bool KFVadUseVectorPath(KFVadVectorPath path);
KFVadVectorPath KFVadBestVectorPath();

// sum |W_i| per row, and per block of 16 weights of each row (ceil(inputs / 16) per row).
void KFVadComputeAbsSums(const int16_t* weights, int32_t inputs, int32_t outputs,
                         int64_t* rowAbsSum, int32_t* blockAbsSum);

// x * 2000 clamped to int16, truncated toward zero; not a number gives 0.
int16_t KFVadQuantise(float value);
// KFVadQuantise of `count` values, vectorised.
void KFVadQuantiseAll(const float* values, int32_t count, int16_t* quantised);

float KFVadSigmoid(float x);
void KFVadSoftmax(const float* input, float* output, int32_t count);

// The latest feature frame (20 normalised values) held by the detector; false when none.
bool KFVadLatestFeatures(const WebRtcVadInst* handle, float* features);
