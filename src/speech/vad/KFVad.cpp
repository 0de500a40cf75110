/*
 * Drives the detector from samples to a decision: it manages the handle and turns each 160-sample
 * frame into 1, 0 or -1. Samples collect in `pending`, overlapping windows become normalised rows
 * in `history`, and stacked rows feed the network, whose two outputs are compared as a ratio. All
 * of this lives in the handle's state, so frames must arrive in order and without gaps. Create
 * comes first, then an init, which resets the stream and must succeed before a threshold or a
 * frame is accepted.
 */
#include "speech/vad/KFVad.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "speech/vad/KFVadInternal.h"

namespace {

constexpr int32_t kSampleRate = 16000;
constexpr int32_t kFrameLength = 160;
// 2^8 = 256 complex points, which carry a real transform of 512 values: one 400-sample window plus
// 112 zeros.
constexpr int32_t kFftLog2Size = 8;

bool usable(const WebRtcVadInst* handle) {
  return handle != nullptr && handle->initFlag == kKFVadInitialised && handle->state != nullptr;
}

}  // namespace

int32_t KFVadCreate(WebRtcVadInst** handle) {
  if (handle == nullptr) return -1;
  *handle = nullptr;
  auto* instance = new (std::nothrow) WebRtcVadInst;
  if (instance == nullptr) return -1;
  instance->state = new (std::nothrow) KFVadDetectorState;
  *handle = instance;
  return instance->state == nullptr ? -1 : 0;
}

int32_t KFVadFree(WebRtcVadInst* handle) {
  if (handle == nullptr) return -1;
  // The context is reachable only through the state, so it has to go before the state is deleted.
  if (handle->state != nullptr) KFFftRelease(handle->state->fft);
  delete handle->state;
  delete handle;
  return 0;
}

int32_t KFVadInit(WebRtcVadInst* handle) { return KFVadInitWithModel(handle, KFVadBuiltInModel()); }

int32_t KFVadInitWithModel(WebRtcVadInst* handle, const KFVadModel& model) {
  if (handle == nullptr || handle->state == nullptr) return -1;
  KFVadDetectorState* state = handle->state;
  // Cleared first and set again only at the end, so an init that fails midway leaves a handle that
  // refuses frames.
  handle->initFlag = 0;
  // A context of the right size survives re-initialisation, so only the first init allocates one.
  if (state->fft == nullptr || state->fft->log2Size != kFftLog2Size) {
    KFFftRelease(state->fft);
    state->fft = KFFftInit(kFftLog2Size);
    if (state->fft == nullptr) return -1;
  }
  state->model = &model;
  state->tables = &KFVadTables::shared();
  std::memcpy(state->runningMean, model.initialRunningMean.data(), sizeof state->runningMean);
  state->pendingCount = 0;
  state->featureCount = 0;
  std::memset(state->pending, 0, sizeof state->pending);
  std::memset(state->history, 0, sizeof state->history);
  state->threshold = 1.0f;
  state->quantisedNetwork = 1;
  // These sums bound the accumulator for this model's weights and let the quantised layers skip
  // saturation checks, so they must be recomputed whenever the model changes.
  KFVadComputeAbsSums(model.quantWeights1.data(), kKFVadInputs, kKFVadHidden, state->rowAbsSum1,
                      state->blockAbsSum1);
  KFVadComputeAbsSums(model.quantWeights2.data(), kKFVadHidden, kKFVadHidden, state->rowAbsSum2,
                      state->blockAbsSum2);
  KFVadComputeAbsSums(model.quantWeights3.data(), kKFVadHidden, kKFVadOutputs, state->rowAbsSum3,
                      state->blockAbsSum3);
  handle->initFlag = kKFVadInitialised;
  return 0;
}

int32_t KFVadSetThreshold(WebRtcVadInst* handle, float threshold) {
  if (!usable(handle)) return -1;
  handle->state->threshold = threshold;
  return 0;
}

int32_t KFVadProcess(WebRtcVadInst* handle, int32_t sampleRate, const int16_t* samples,
                     int32_t count) {
  if (!usable(handle) || samples == nullptr || sampleRate != kSampleRate || count != kFrameLength) {
    return -1;
  }
  return KFVadProcessFrame(handle->state, samples);
}

int32_t KFVadProcessFrame(KFVadDetectorState* state, const int16_t* samples) {
  float converted[kFrameLength];
  for (int32_t i = 0; i < kFrameLength; ++i) converted[i] = samples[i];
  // The result can be ignored here: fewer than 400 samples stay pending between frames, so 160
  // more fit.
  KFVadAddSamples(state, converted, kFrameLength);

  // The first two frames after init end here as non-speech: 160 and 320 samples do not fill a
  // window, while the third frame makes 480.
  if (KFVadStackFrames(state) < 0) return 0;
  if (state->quantisedNetwork != 0) {
    KFVadRunQuantisedMlp(state);
  } else {
    KFVadRunFloatMlp(state);
  }
  const float nonSpeech = state->networkOutput[0];
  const float speech = state->networkOutput[1];
  // Avoids dividing by zero; the frame then counts as speech whatever the threshold.
  if (nonSpeech == 0.0f) return 1;
  return speech / nonSpeech >= state->threshold ? 1 : 0;
}

int32_t KFVadAddSamples(KFVadDetectorState* state, const float* samples, int32_t count) {
  if (count < 0 || state->pendingCount + count > kKFVadPendingCapacity) return -1;
  std::memcpy(state->pending + state->pendingCount, samples, sizeof(float) * count);
  int32_t pending = state->pendingCount + count;
  int32_t start = 0;
  // With 320 samples pending and 160 new ones, one window is taken at 0 and 320 samples remain,
  // 240 of them shared with that window. When the history is full, unprocessed samples simply stay
  // pending.
  while (pending - start >= kKFVadWindowLength &&
         state->featureCount + kKFVadBands <= kKFVadHistoryCapacity) {
    float* features = state->history + state->featureCount;
    const bool silent = KFVadComputeFeatures(state, state->pending + start, features);
    KFVadNormaliseFeatures(state, features, silent);
    const KFVadModel& model = *state->model;
    for (int b = 0; b < kKFVadBands; ++b) {
      features[b] = features[b] * model.featureScales[b] + model.featureOffsets[b];
    }
    state->featureCount = static_cast<int16_t>(state->featureCount + kKFVadBands);
    start += kKFVadHopLength;
  }
  pending -= start;
  // The ranges can overlap, as when 320 samples move down by 160, so memcpy would not do.
  std::memmove(state->pending, state->pending + start, sizeof(float) * pending);
  state->pendingCount = static_cast<int16_t>(pending);
  return 0;
}

void KFVadNormaliseFeatures(KFVadDetectorState* state, float* features, bool silent) {
  for (int b = 0; b < kKFVadBands; ++b) {
    if (!silent) {
      state->runningMean[b] = state->runningMean[b] * 0.997f;
      state->runningMean[b] = state->runningMean[b] + 0.003f * features[b];
    }
    features[b] = features[b] - state->runningMean[b];
  }
}

int32_t KFVadStackFrames(KFVadDetectorState* state) {
  const int32_t frames = state->featureCount / kKFVadBands;
  if (frames == 0) return -1;
  if (frames >= kKFVadStackedFrames) {
    std::memcpy(state->networkInput, state->history, sizeof state->networkInput);
    // Dropping one row leaves 18 of 19, and the next frame's window brings the count back to 19.
    std::memmove(state->history, state->history + kKFVadBands,
                 sizeof(float) * (state->featureCount - kKFVadBands));
    state->featureCount = static_cast<int16_t>(state->featureCount - kKFVadBands);
    return 0;
  }
  // With rows A, B, C held, 16 copies of A precede A, B, C, so the newest row stays last. Nothing
  // is dropped here, so the history can grow to 19.
  const int32_t copies = kKFVadStackedFrames - frames;
  for (int32_t c = 0; c < copies; ++c) {
    std::memcpy(state->networkInput + c * kKFVadBands, state->history, sizeof(float) * kKFVadBands);
  }
  std::memcpy(state->networkInput + copies * kKFVadBands, state->history,
              sizeof(float) * frames * kKFVadBands);
  return 1;
}

bool KFVadLatestFeatures(const WebRtcVadInst* handle, float* features) {
  if (!usable(handle) || handle->state->featureCount < kKFVadBands) return false;
  const KFVadDetectorState* state = handle->state;
  std::memcpy(features, state->history + state->featureCount - kKFVadBands,
              sizeof(float) * kKFVadBands);
  return true;
}
