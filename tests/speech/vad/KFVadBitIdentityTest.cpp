// The library's faster forms give exactly the bits of the straightforward forms.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vad/KFVadInternal.h"
#include "speech/vad/StraightforwardFrontEnd.h"
#include "speech/vad/VadTestModels.h"

namespace {

bool sameBits(const float* a, const float* b, size_t count) {
  return std::memcmp(a, b, count * sizeof(float)) == 0;
}

// Speech-like test audio: bursts of noise and tones at many levels, digital silence, clipping.
std::vector<int16_t> mixedAudio(int frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int16_t> samples(frames * 160);
  int level = 0, tone = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i % 800 == 0) {
      level = std::uniform_int_distribution<int>(0, 6)(random);
      tone = std::uniform_int_distribution<int>(50, 3000)(random);
    }
    const double amplitude = level == 0 ? 0 : std::pow(4.0, level) * 10;
    const double value = amplitude * std::sin(2 * 3.14159265 * tone * i / 16000.0) +
                         std::normal_distribution<double>(0, amplitude / 4 + 1)(random);
    samples[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
    if (level == 0) samples[i] = 0;
  }
  return samples;
}

TEST(KFVadBitIdentityTest, FftMatchesTheStraightforwardForm) {
  KFFftContext* fft = KFFftInit(8);
  std::mt19937 random(5);
  std::normal_distribution<float> value(0.0f, 3000.0f);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<float> x(512), y;
    for (auto& v : x) v = value(random);
    y = x;
    KFRealFft(fft, x.data());
    straightforward::realFft(fft, y.data());
    ASSERT_TRUE(sameBits(x.data(), y.data(), 512)) << "trial " << trial;

    std::vector<float> re(256), im(256);
    for (int i = 0; i < 256; ++i) {
      re[i] = value(random);
      im[i] = value(random);
    }
    auto re2 = re, im2 = im;
    KFComplexFft(fft, re.data(), im.data());
    straightforward::splitRadix(fft->twiddles, 8, re2.data(), im2.data(), 256);
    straightforward::bitReverse(fft, re2.data());
    straightforward::bitReverse(fft, im2.data());
    ASSERT_TRUE(sameBits(re.data(), re2.data(), 256)) << "trial " << trial;
    ASSERT_TRUE(sameBits(im.data(), im2.data(), 256)) << "trial " << trial;
  }
  KFFftRelease(fft);
}

class KFVadBitIdentityPathTest : public ::testing::TestWithParam<KFVadVectorPath> {
 protected:
  void SetUp() override {
    if (!KFVadUseVectorPath(GetParam())) GTEST_SKIP() << "not supported by this processor";
  }
  void TearDown() override { KFVadUseVectorPath(KFVadBestVectorPath()); }
};

INSTANTIATE_TEST_SUITE_P(EveryPath, KFVadBitIdentityPathTest,
                         ::testing::Values(KFVadVectorPath::Portable, KFVadVectorPath::Avx2,
                                           KFVadVectorPath::Avx512),
                         [](const ::testing::TestParamInfo<KFVadVectorPath>& info) {
                           switch (info.param) {
                             case KFVadVectorPath::Avx2:
                               return std::string("Avx2");
                             case KFVadVectorPath::Avx512:
                               return std::string("Avx512");
                             default:
                               return std::string("Portable");
                           }
                         });

TEST_P(KFVadBitIdentityPathTest, FeaturesAndNetworkMatchTheStraightforwardForms) {
  for (bool bounded : {true, false}) {
    SCOPED_TRACE(bounded);
    const auto model = vadtest::denseModel(bounded);
    WebRtcVadInst* handle = nullptr;
    ASSERT_EQ(KFVadCreate(&handle), 0);
    ASSERT_EQ(KFVadInitWithModel(handle, *model), 0);
    KFVadDetectorState* state = handle->state;
    KFVadDetectorState* scratch = new KFVadDetectorState;
    scratch->fft = state->fft;
    scratch->tables = state->tables;

    const auto samples = mixedAudio(bounded ? 800 : 300, bounded ? 1 : 2);
    for (size_t f = 0; f + 1 < samples.size() / 160; ++f) {
      // Front end on the window that ends with this frame.
      if (f >= 2) {
        float window[400];
        for (int i = 0; i < 400; ++i) window[i] = samples[(f + 1) * 160 - 400 + i];
        float fast[kKFVadBands], slow[kKFVadBands];
        const bool fastSilent = KFVadComputeFeatures(scratch, window, fast);
        const bool slowSilent = straightforward::computeFeatures(scratch, window, slow);
        ASSERT_EQ(fastSilent, slowSilent);
        ASSERT_TRUE(sameBits(fast, slow, kKFVadBands)) << "frame " << f;
      }

      KFVadProcess(handle, 16000, samples.data() + f * 160, 160);
      if (f < 2) continue;
      // The network output recomputed with the straightforward saturating layers.
      int16_t q[kKFVadInputs];
      float a[kKFVadInputs], b[kKFVadInputs], out[2];
      for (int j = 0; j < kKFVadInputs; ++j) q[j] = KFVadQuantise(state->networkInput[j]);
      KFVadQuantisedLayerReference(q, kKFVadInputs, model->quantWeights1.data(),
                                   model->quantBiases1.data(), kKFVadHidden, model->quantScales[0],
                                   a);
      for (int j = 0; j < kKFVadHidden; ++j) q[j] = KFVadQuantise(KFVadSigmoid(a[j]));
      KFVadQuantisedLayerReference(q, kKFVadHidden, model->quantWeights2.data(),
                                   model->quantBiases2.data(), kKFVadHidden, model->quantScales[1],
                                   b);
      for (int j = 0; j < kKFVadHidden; ++j) q[j] = KFVadQuantise(KFVadSigmoid(b[j]));
      KFVadQuantisedLayerReference(q, kKFVadHidden, model->quantWeights3.data(),
                                   model->quantBiases3.data(), kKFVadOutputs, model->quantScales[2],
                                   a);
      KFVadSoftmax(a, out, kKFVadOutputs);
      ASSERT_TRUE(sameBits(out, state->networkOutput, 2)) << "frame " << f;
    }
    scratch->fft = nullptr;
    delete scratch;
    KFVadFree(handle);
  }
}

}  // namespace
