// Cost of the voice-activity detector per 10 ms frame, and of its stages.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "speech/vad/KFVad.h"
#include "speech/vad/KFVadInternal.h"
#include "speech/vad/VadTestModels.h"

namespace {

// One minute of loud noise, frame by frame.
const std::vector<int16_t>& audio() {
  // Made on the first call and shared by the benchmarks below, which take it before their timed
  // loops.
  static const std::vector<int16_t> samples = vadtest::Audio().loud(6000);
  return samples;
}

// Owns one detector for a scope: created, then given its model, then its threshold, and freed at
// the end. Callers keep the model alive for longer than the detector.
struct Detector {
  explicit Detector(const KFVadModel& model) {
    KFVadCreate(&handle);
    KFVadInitWithModel(handle, model);
    KFVadSetThreshold(handle, 1.6f);
  }
  ~Detector() { KFVadFree(handle); }
  WebRtcVadInst* handle = nullptr;
};

// Feeds successive frames to one detector, so its state carries on from frame to frame as in live
// use. An item is one frame of 160 samples, 10 ms at 16000 Hz.
void processFrames(benchmark::State& state, const KFVadModel& model) {
  Detector detector(model);
  const auto& samples = audio();
  const size_t frames = samples.size() / 160;
  size_t frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        KFVadProcess(detector.handle, 16000, samples.data() + frame * 160, 160));
    // Back to the start after the last whole frame, so the 160 samples read stay inside the audio;
    // with 6000 frames, index 5999 is followed by 0.
    if (++frame == frames) frame = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_KFVadProcess_DenseModel(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the model is then built only once.
  static const auto model = vadtest::denseModel(true);
  processFrames(state, *model);
}
BENCHMARK(BM_KFVadProcess_DenseModel);

void BM_KFVadProcess_DenseModelFallback(benchmark::State& state) {
  static const auto model = vadtest::denseModel(false);
  processFrames(state, *model);
}
BENCHMARK(BM_KFVadProcess_DenseModelFallback);

void BM_KFVadProcess_BuiltInModel(benchmark::State& state) {
  processFrames(state, KFVadBuiltInModel());
}
BENCHMARK(BM_KFVadProcess_BuiltInModel);

// Front end: one window to 20 log energies (mean, pre-emphasis, window, FFT, power, bands, log).
void BM_Stage_ComputeFeatures(benchmark::State& state) {
  static const auto model = vadtest::denseModel(true);
  Detector detector(*model);
  float window[400];
  for (int i = 0; i < 400; ++i) window[i] = audio()[i];
  float features[kKFVadBands];
  for (auto _ : state) {
    benchmark::DoNotOptimize(KFVadComputeFeatures(detector.handle->state, window, features));
  }
}
BENCHMARK(BM_Stage_ComputeFeatures);

void BM_Stage_RealFft512(benchmark::State& state) {
  KFFftContext* fft = KFFftInit(8);
  std::vector<float> x(512);
  for (int i = 0; i < 512; ++i) x[i] = audio()[i];
  std::vector<float> work(512);
  for (auto _ : state) {
    // The transform overwrites its buffer, so each pass starts from the samples again rather than
    // from the last result. The copy is part of the time measured.
    work = x;
    KFRealFft(fft, work.data());
    benchmark::DoNotOptimize(work.data());
  }
  KFFftRelease(fft);
}
BENCHMARK(BM_Stage_RealFft512);

void runNetwork(benchmark::State& state, bool bounded, bool reference) {
  // Not static, unlike the models above: a static would keep the first call's bounded for every
  // later call.
  const auto model = vadtest::denseModel(bounded);
  Detector detector(*model);
  const auto& samples = audio();
  // Runs 30 frames first, so that the network input timed below comes from audio and not from a
  // fresh state.
  for (int f = 0; f < 30; ++f) KFVadProcess(detector.handle, 16000, samples.data() + f * 160, 160);
  KFVadDetectorState* s = detector.handle->state;
  for (auto _ : state) {
    if (reference) {
      int16_t q[kKFVadInputs];
      // The buffers are reused from layer to layer, and a takes the output of both the first and
      // the third. They are sized by the inputs, so neither kKFVadHidden nor kKFVadOutputs may
      // exceed kKFVadInputs.
      float a[kKFVadInputs], b[kKFVadInputs];
      for (int j = 0; j < kKFVadInputs; ++j) q[j] = KFVadQuantise(s->networkInput[j]);
      KFVadQuantisedLayerReference(q, kKFVadInputs, model->quantWeights1.data(),
                                   model->quantBiases1.data(), kKFVadHidden, model->quantScales[0],
                                   a);
      // Each hidden layer's sums go through the sigmoid and are quantised again as the next
      // layer's input. The last layer's go to the softmax as they are.
      for (int j = 0; j < kKFVadHidden; ++j) q[j] = KFVadQuantise(KFVadSigmoid(a[j]));
      KFVadQuantisedLayerReference(q, kKFVadHidden, model->quantWeights2.data(),
                                   model->quantBiases2.data(), kKFVadHidden, model->quantScales[1],
                                   b);
      for (int j = 0; j < kKFVadHidden; ++j) q[j] = KFVadQuantise(KFVadSigmoid(b[j]));
      KFVadQuantisedLayerReference(q, kKFVadHidden, model->quantWeights3.data(),
                                   model->quantBiases3.data(), kKFVadOutputs, model->quantScales[2],
                                   a);
      KFVadSoftmax(a, s->networkOutput, kKFVadOutputs);
    } else {
      KFVadRunQuantisedMlp(s);
    }
    benchmark::DoNotOptimize(s->networkOutput);
  }
}

void BM_Stage_QuantisedMlp(benchmark::State& state) { runNetwork(state, true, false); }
BENCHMARK(BM_Stage_QuantisedMlp);
// Same model as BM_Stage_QuantisedMlp, so the two figures differ only by how the layers are
// computed. The fallback case below changes only the model instead.
void BM_Stage_QuantisedMlpStraightforward(benchmark::State& state) {
  runNetwork(state, true, true);
}
BENCHMARK(BM_Stage_QuantisedMlpStraightforward);
void BM_Stage_QuantisedMlpFallback(benchmark::State& state) { runNetwork(state, false, false); }
BENCHMARK(BM_Stage_QuantisedMlpFallback);

}  // namespace

namespace {

// 128 sigmoids, as the two hidden layers take per frame.
void BM_Stage_Sigmoids128(benchmark::State& state) {
  std::vector<float> x(128);
  // Evenly spaced inputs from -6 to -6 + 0.09 * 127 = 5.43, so both signs are covered.
  for (int i = 0; i < 128; ++i) x[i] = -6.0f + 0.09f * i;
  float sum = 0;
  for (auto _ : state) {
    // Adding up the results keeps the calls from being optimised away; the total itself is not
    // used. The time reported is for all 128 calls.
    for (float v : x) sum += KFVadSigmoid(v);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Stage_Sigmoids128);

}  // namespace
