/*
 * Checks a 16 kHz voice activity detector through its handle functions and through direct access
 * to its state. Samples gather until 400 are pending, and each window then advances by 160. Its
 * log band energies are normalised by a running mean, stacked into 19 frames of 20 bands and
 * passed to a network whose output is weighed against a threshold. Tests that run a detector build
 * their own, so no state passes between them. Many checks use exact float equality, so reordering
 * a calculation in the detector can fail them.
 */
#include "speech/vad/KFVad.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vad/KFVadInternal.h"
#include "speech/vad/VadTestModels.h"

namespace {

using vadtest::Audio;

// A detector initialised with a given model, freed at the end of the test.
class Detector {
 public:
  // ASSERT macros cannot be used in a constructor, so a failed step is reported and construction
  // goes on. The tests declare the model before the Detector, so it is destroyed after it.
  explicit Detector(const KFVadModel& model) {
    EXPECT_EQ(KFVadCreate(&handle_), 0);
    EXPECT_EQ(KFVadInitWithModel(handle_, model), 0);
  }
  ~Detector() { KFVadFree(handle_); }
  WebRtcVadInst* handle() { return handle_; }
  KFVadDetectorState& state() { return *handle_->state; }

  // Decisions for every 160-sample frame of samples.
  std::vector<int> run(const std::vector<int16_t>& samples) {
    std::vector<int> decisions;
    // State carries over between calls, so a second run continues the same stream. A tail shorter
    // than 160 samples is dropped: 500 samples give three decisions and the last 20 are not fed.
    for (size_t i = 0; i + 160 <= samples.size(); i += 160) {
      decisions.push_back(KFVadProcess(handle_, 16000, samples.data() + i, 160));
    }
    return decisions;
  }

 private:
  WebRtcVadInst* handle_ = nullptr;
};

TEST(KFVadTest, HandleLifecycleErrors) {
  EXPECT_EQ(KFVadCreate(nullptr), -1);
  EXPECT_EQ(KFVadFree(nullptr), -1);
  EXPECT_EQ(KFVadInit(nullptr), -1);
  EXPECT_EQ(KFVadSetThreshold(nullptr, 1.0f), -1);
  int16_t frame[160] = {};
  EXPECT_EQ(KFVadProcess(nullptr, 16000, frame, 160), -1);

  // Created but not initialised: refused, and freeing releases what exists.
  WebRtcVadInst* handle = nullptr;
  ASSERT_EQ(KFVadCreate(&handle), 0);
  // Flag 0 marks a handle that exists but is not initialised; a successful init sets it to 42.
  EXPECT_EQ(handle->initFlag, 0);
  EXPECT_EQ(KFVadSetThreshold(handle, 1.0f), -1);
  EXPECT_EQ(KFVadProcess(handle, 16000, frame, 160), -1);
  EXPECT_EQ(KFVadFree(handle), 0);

  // A handle left without state is refused by init.
  auto* stateless = new WebRtcVadInst;
  EXPECT_EQ(KFVadInit(stateless), -1);
  EXPECT_EQ(KFVadFree(stateless), 0);
}

TEST(KFVadTest, InitResetsTheDetector) {
  auto model = vadtest::loudnessModel();
  model->initialRunningMean[3] = 7.5f;
  Detector detector(*model);
  EXPECT_EQ(detector.handle()->initFlag, 42);
  EXPECT_EQ(detector.state().threshold, 1.0f);
  EXPECT_EQ(detector.state().quantisedNetwork, 1);
  Audio audio;
  detector.run(audio.loud(10));
  // Ten frames leave 320 pending samples and eight feature frames, and the threshold is now off
  // its default, so the second init has something to reset in the fields checked below.
  KFVadSetThreshold(detector.handle(), 3.0f);
  EXPECT_EQ(KFVadInitWithModel(detector.handle(), *model), 0);
  EXPECT_EQ(detector.state().pendingCount, 0);
  EXPECT_EQ(detector.state().featureCount, 0);
  EXPECT_EQ(detector.state().threshold, 1.0f);
  EXPECT_EQ(detector.state().runningMean[3], 7.5f);
  // The next frames behave as after a fresh start.
  EXPECT_EQ(detector.run(audio.loud(3)), (std::vector<int>{0, 0, 1}));
}

TEST(KFVadTest, RefusedFramesChangeNothing) {
  auto model = vadtest::loudnessModel();
  Detector detector(*model);
  Audio audio;
  const auto samples = audio.loud(4);
  detector.run(samples);
  const int16_t pending = detector.state().pendingCount;
  const int16_t features = detector.state().featureCount;
  float mean[kKFVadBands];
  std::memcpy(mean, detector.state().runningMean, sizeof mean);

  struct Case {
    int32_t rate;
    const int16_t* samples;
    int32_t count;
  };
  // Holds 320 samples so that the doubled count is backed by real memory. Each case below breaks
  // one condition of an accepted call: a rate of 16000, a non-null pointer and a count of exactly
  // 160.
  const std::vector<int16_t> big(320, 100);
  const Case cases[] = {
      {8000, big.data(), 160}, {16000, big.data(), 320}, {16000, big.data(), 0},
      {16000, nullptr, 160},   {48000, big.data(), 160}, {16000, big.data(), -160},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KFVadProcess(detector.handle(), c.rate, c.samples, c.count), -1)
        << c.rate << " " << c.count;
  }
  EXPECT_EQ(detector.state().pendingCount, pending);
  EXPECT_EQ(detector.state().featureCount, features);
  EXPECT_EQ(std::memcmp(mean, detector.state().runningMean, sizeof mean), 0);
}

TEST(KFVadTest, FirstTwoFramesAreNonSpeechAndTheThirdDecides) {
  auto model = vadtest::loudnessModel();
  Detector detector(*model);
  Audio audio;
  EXPECT_EQ(detector.run(audio.loud(5)), (std::vector<int>{0, 0, 1, 1, 1}));
  // 160 samples per frame: the third frame makes the first window, then one window per frame.
  EXPECT_EQ(detector.state().featureCount, 3 * kKFVadBands);
  // Each window retires 160 samples, not 400, so 800 - 480 = 320 stay pending as the overlap for
  // the next one.
  EXPECT_EQ(detector.state().pendingCount, 5 * 160 - 3 * 160);
}

TEST(KFVadTest, ThresholdZeroMakesEveryDecidedFrameSpeech) {
  auto model = vadtest::loudnessModel();
  Detector detector(*model);
  ASSERT_EQ(KFVadSetThreshold(detector.handle(), 0.0f), 0);
  const auto decisions = detector.run(Audio::silence(30));
  EXPECT_EQ(decisions[0], 0);
  EXPECT_EQ(decisions[1], 0);
  for (size_t i = 2; i < decisions.size(); ++i) EXPECT_EQ(decisions[i], 1) << i;
}

TEST(KFVadTest, HugeThresholdMakesSpeechOnlyOfACertainNetwork) {
  auto loud = vadtest::loudnessModel();
  Detector detector(*loud);
  ASSERT_EQ(KFVadSetThreshold(detector.handle(), FLT_MAX), 0);
  Audio audio;
  for (int d : detector.run(audio.loud(30))) EXPECT_EQ(d, 0);

  auto certain = vadtest::certainSpeechModel();
  Detector sure(*certain);
  ASSERT_EQ(KFVadSetThreshold(sure.handle(), FLT_MAX), 0);
  const auto decisions = sure.run(Audio::silence(10));
  // The crafted model drives slot 0 to exactly 0, the case in which a frame still counts as speech
  // at the largest finite threshold. The first two frames have no window to judge.
  EXPECT_EQ(sure.state().networkOutput[0], 0.0f);
  EXPECT_EQ(decisions, (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(KFVadTest, DecisionsFollowTheLatestWindow) {
  auto model = vadtest::loudnessModel();
  Detector detector(*model);
  KFVadSetThreshold(detector.handle(), 1.6f);
  Audio audio;
  // A window of 400 samples ends with each frame: it still hears the loud part for two frames.
  const auto decisions = detector.run(vadtest::concat(
      {Audio::silence(10), audio.loud(20), Audio::silence(10), audio.loud(1), Audio::silence(5)}));
  std::vector<int> expected(46, 0);
  // The window decided at frame f starts at sample (f - 2) * 160. At frame 10 it covers samples
  // 1280 to 1679 and catches the first 80 loud ones; at frame 31 it starts at 4640 and holds the
  // last 160 before 4800; at frame 32 nothing loud is left.
  for (int i = 10; i < 32; ++i) expected[i] = 1;
  for (int i = 40; i < 43; ++i) expected[i] = 1;
  EXPECT_EQ(decisions, expected);
}

TEST(KFVadTest, DigitalSilenceKeepsTheRunningMean) {
  auto model = vadtest::loudnessModel();
  for (int b = 0; b < kKFVadBands; ++b) {
    model->initialRunningMean[b] = 3.0f + b;
    model->featureScales[b] = 2.0f;
    model->featureOffsets[b] = 0.5f;
  }
  Detector detector(*model);
  detector.run(Audio::silence(30));
  float features[kKFVadBands];
  ASSERT_TRUE(KFVadLatestFeatures(detector.handle(), features));
  for (int b = 0; b < kKFVadBands; ++b) {
    EXPECT_EQ(detector.state().runningMean[b], 3.0f + b);
    // The log energy of a silent band stays 0: (0 - mean) * scale + offset.
    EXPECT_EQ(features[b], (0.0f - (3.0f + b)) * 2.0f + 0.5f);
  }

  // Loud audio with a run of five zero samples in the window: still silent for the mean.
  Audio audio;
  auto samples = audio.loud(3);
  // The first two windows still begin with zeros left pending from the silence. The third is
  // samples 0 to 399 of this audio, so the zeros planted at 300 to 304 are what mark it silent.
  for (int i = 0; i < 5; ++i) samples[300 + i] = 0;
  detector.run(samples);
  for (int b = 0; b < kKFVadBands; ++b) EXPECT_EQ(detector.state().runningMean[b], 3.0f + b);
  ASSERT_TRUE(KFVadLatestFeatures(detector.handle(), features));
  // Features still follow the audio while the mean is frozen: a value above the offset 0.5 means
  // the log energy of band 0 exceeded its mean of 3.
  EXPECT_GT(features[0], 0.5f);
}

TEST(KFVadTest, DigitalSilenceIsARunOfFiveSamplesThatTruncateToZero) {
  auto model = vadtest::loudnessModel();
  Detector detector(*model);
  float features[kKFVadBands];
  // The starts 60 to 64 cover every alignment modulo five, so a search that steps in blocks is
  // tested at each. A run of 5 from 395 ends on the last sample.
  for (int start : {0, 1, 59, 60, 61, 62, 63, 64, 125, 190, 250, 318, 380, 395}) {
    for (int length : {4, 5}) {
      float window[400];
      // The background must not truncate to zero: -1.0 stays -1, while the planted values 0, 0.4
      // and 0.8 all become 0.
      for (int i = 0; i < 400; ++i) window[i] = (i % 2 == 0) ? 1000.0f : -1.0f;
      for (int i = start; i < std::min(400, start + length); ++i) window[i] = (i % 3) * 0.4f;
      const bool silent = KFVadComputeFeatures(&detector.state(), window, features);
      EXPECT_EQ(silent, length == 5 && start + 5 <= 400) << start << " " << length;
    }
  }
  // Two runs of four separated by one sample are not one run of five.
  float window[400];
  for (int i = 0; i < 400; ++i) window[i] = 7.0f;
  for (int i = 60; i < 64; ++i) window[i] = 0.0f;
  for (int i = 65; i < 69; ++i) window[i] = -0.0f;
  EXPECT_FALSE(KFVadComputeFeatures(&detector.state(), window, features));
  window[64] = 0.99f;
  EXPECT_TRUE(KFVadComputeFeatures(&detector.state(), window, features));
}

TEST(KFVadTest, LoudWindowMovesTheRunningMeanByItsRule) {
  auto model = vadtest::loudnessModel();
  for (int b = 0; b < kKFVadBands; ++b) {
    model->initialRunningMean[b] = 10.0f;
    model->featureScales[b] = 0.5f;
    model->featureOffsets[b] = -1.0f;
  }
  Detector detector(*model);
  Audio audio;
  const auto samples = audio.loud(3);
  detector.run(samples);

  // The raw log energies of the one window, from a second detector's front end.
  Detector scratch(*model);
  float window[400];
  for (int i = 0; i < 400; ++i) window[i] = samples[i];
  float raw[kKFVadBands];
  EXPECT_FALSE(KFVadComputeFeatures(&scratch.state(), window, raw));

  float features[kKFVadBands];
  ASSERT_TRUE(KFVadLatestFeatures(detector.handle(), features));
  for (int b = 0; b < kKFVadBands; ++b) {
    // Decay and update are separate float steps because the comparison is exact. The features use
    // the mean after its update: a raw value of 20 gives 9.97 + 0.06 = 10.03, then (20 - 10.03) *
    // 0.5 - 1 = 3.985.
    float mean = 10.0f * 0.997f;
    mean = mean + 0.003f * raw[b];
    EXPECT_EQ(detector.state().runningMean[b], mean);
    EXPECT_EQ(features[b], (raw[b] - mean) * 0.5f + -1.0f);
    EXPECT_GT(raw[b], 15.0f);  // loud noise in every band
  }
}

TEST(KFVadTest, WindowFeaturesAreLogBandEnergiesOfThePowerSpectrum) {
  // A direct double-precision evaluation of the same steps agrees closely.
  auto model = vadtest::loudnessModel();
  Detector detector(*model);
  Audio audio;
  const auto samples = audio.loud(3);
  float window[400];
  for (int i = 0; i < 400; ++i) window[i] = samples[i];
  float features[kKFVadBands];
  KFVadComputeFeatures(&detector.state(), window, features);

  std::vector<double> x(512, 0.0);
  double mean = 0;
  for (int i = 0; i < 400; ++i) mean += window[i];
  mean /= 400;
  for (int i = 0; i < 400; ++i) x[i] = window[i] - mean;
  // Runs from the top down so that x[i - 1] still holds its unfiltered value. The first sample has
  // no predecessor and uses itself.
  for (int i = 399; i >= 1; --i) x[i] -= 0.96875 * x[i - 1];
  x[0] -= 0.96875 * x[0];
  const auto& tables = KFVadTables::shared();
  for (int i = 0; i < 400; ++i) x[i] *= tables.window[i];
  for (int b = 0; b < kKFVadBands; ++b) {
    double energy = 0;
    for (int k = kKFVadBandRanges[b][0]; k <= kKFVadBandRanges[b][1]; ++k) {
      double re = 0, im = 0;
      for (int n = 0; n < 512; ++n) {
        re += x[n] * std::cos(2 * std::numbers::pi * k * n / 512);
        im -= x[n] * std::sin(2 * std::numbers::pi * k * n / 512);
      }
      energy += (re * re + im * im) * tables.bandWeights[b][k];
    }
    EXPECT_NEAR(features[b], std::log(energy), 1e-4) << b;
  }
}

TEST(KFVadTest, StacksRepeatTheOldestFrameUntilNineteenAreHeld) {
  auto model = vadtest::loudnessModel();
  Detector detector(*model);
  KFVadDetectorState& state = detector.state();
  auto fill = [&](int frames) {
    for (int f = 0; f < frames; ++f) {
      // Band b of frame f is f * 100 + b, so a value in the network input tells where it came
      // from: 419 is frame 4, band 19.
      for (int b = 0; b < kKFVadBands; ++b) state.history[f * kKFVadBands + b] = f * 100.0f + b;
    }
    state.featureCount = static_cast<int16_t>(frames * kKFVadBands);
  };
  auto inputFrame = [&](int slot) { return state.networkInput[slot * kKFVadBands]; };

  fill(0);
  EXPECT_EQ(KFVadStackFrames(&state), -1);

  for (int held : {1, 5, 18}) {
    SCOPED_TRACE(held);
    fill(held);
    EXPECT_EQ(KFVadStackFrames(&state), 1);
    EXPECT_EQ(state.featureCount, held * kKFVadBands);
    // With 5 frames held, 14 extra copies of frame 0 fill slots 0 to 13 and the real frames follow
    // in slots 14 to 18. Padding consumes no history, so featureCount stays the same.
    const int copies = 19 - held;
    for (int slot = 0; slot < 19; ++slot) {
      EXPECT_EQ(inputFrame(slot), slot < copies ? 0.0f : (slot - copies) * 100.0f);
    }
    EXPECT_EQ(state.networkInput[kKFVadInputs - 1], (held - 1) * 100.0f + 19);
  }

  // A full stack returns 0 and drops one frame. With 20 held, the input takes frames 0 to 18, not
  // the newest 19, and frame 19 waits for the next call.
  for (int held : {19, 20}) {
    SCOPED_TRACE(held);
    fill(held);
    EXPECT_EQ(KFVadStackFrames(&state), 0);
    for (int slot = 0; slot < 19; ++slot) EXPECT_EQ(inputFrame(slot), slot * 100.0f);
    EXPECT_EQ(state.featureCount, (held - 1) * kKFVadBands);
    EXPECT_EQ(state.history[0], 100.0f);  // the oldest frame is gone
  }
}

TEST(KFVadTest, SteadyStateInputIsTheNineteenLatestFeatureFrames) {
  auto model = vadtest::loudnessModel();
  Detector detector(*model);
  Audio audio;
  const auto samples = audio.loud(40);
  std::vector<std::vector<float>> latest;
  for (int f = 0; f < 40; ++f) {
    KFVadProcess(detector.handle(), 16000, samples.data() + f * 160, 160);
    std::vector<float> features(kKFVadBands);
    // Returns false for the first two frames, when no window has been made, so 40 frames leave 38
    // entries.
    if (KFVadLatestFeatures(detector.handle(), features.data())) latest.push_back(features);
  }
  ASSERT_EQ(latest.size(), 38u);
  for (int slot = 0; slot < 19; ++slot) {
    const auto& expected = latest[latest.size() - 19 + slot];
    for (int b = 0; b < kKFVadBands; ++b) {
      EXPECT_EQ(detector.state().networkInput[slot * kKFVadBands + b], expected[b]);
    }
  }
  EXPECT_EQ(detector.state().featureCount, 18 * kKFVadBands);
}

TEST(KFVadTest, TooManyPendingSamplesAreRefused) {
  auto model = vadtest::loudnessModel();
  Detector detector(*model);
  std::vector<float> samples(kKFVadPendingCapacity + 1, 0.0f);
  EXPECT_EQ(KFVadAddSamples(&detector.state(), samples.data(), kKFVadPendingCapacity + 1), -1);
  EXPECT_EQ(detector.state().pendingCount, 0);
  EXPECT_EQ(detector.state().featureCount, 0);
  EXPECT_EQ(KFVadAddSamples(&detector.state(), samples.data(), 399), 0);
  EXPECT_EQ(detector.state().pendingCount, 399);
  EXPECT_EQ(detector.state().featureCount, 0);
}

TEST(KFVadTest, FloatAndQuantisedNetworksAgreeOnTheCraftedModel) {
  auto model = vadtest::loudnessModel();
  Detector quantised(*model);
  Detector floating(*model);
  // Init turns the quantised network on, so this switch has to come after construction.
  floating.state().quantisedNetwork = 0;
  Audio first, second;
  const auto a =
      quantised.run(vadtest::concat({Audio::silence(10), first.loud(20), Audio::silence(20)}));
  const auto b =
      floating.run(vadtest::concat({Audio::silence(10), second.loud(20), Audio::silence(20)}));
  EXPECT_EQ(a, b);
  EXPECT_NEAR(quantised.state().networkOutput[1], floating.state().networkOutput[1], 1e-6);
}

TEST(KFVadTest, PlaceholderModelHasWorstCaseRowSumsInsideInt32) {
  const KFVadModel& model = KFVadBuiltInModel();
  auto check = [](const auto& weights, int inputs, int outputs) {
    for (int i = 0; i < outputs; ++i) {
      int64_t sum = 0;
      for (int j = 0; j < inputs; ++j)
        sum += std::abs(static_cast<int32_t>(weights[i * inputs + j]));
      // The worst case is inputs of magnitude 32768 whose products all share one sign. A row
      // passes while its absolute weights sum to at most 65535: 65535 * 32768 = 2147450880 fits,
      // and 65536 * 32768 is one past the maximum. The 64-bit sum keeps the check itself from
      // overflowing.
      EXPECT_LE(sum * 32768, std::numeric_limits<int32_t>::max()) << "row " << i;
    }
  };
  check(model.quantWeights1, kKFVadInputs, kKFVadHidden);
  check(model.quantWeights2, kKFVadHidden, kKFVadHidden);
  check(model.quantWeights3, kKFVadHidden, kKFVadOutputs);
}

}  // namespace
