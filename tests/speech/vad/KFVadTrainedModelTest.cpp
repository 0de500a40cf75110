// The built-in trained model through KFVADHandler with the application's settings 1.6 / 22 / 60,
// on recorded fixtures made by tools/vad-train: synthetic speech never used in training and
// short noise loops, and plucked chords made here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "speech/AudioStreamBasicDescription.h"
#include "speech/KFVADConfig.h"
#include "speech/KFVADHandler.h"
#include "speech/vad/KFVadModel.h"

namespace {

constexpr int kRate = 16000;
constexpr size_t kBufferSamples = 320;  // 20 ms, as the capture delivers them

// Samples of a fixture WAV (16-bit mono PCM at 16 kHz), or an empty vector.
std::vector<int16_t> readFixture(const std::string& name) {
  std::ifstream file(std::string(ZUB_SOURCE_DIR) + "/tests/speech/vad/fixtures/" + name,
                     std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RIFF") return {};
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    if (std::string(bytes.data() + at, 4) == "data" && at + 8 + size <= bytes.size()) {
      std::vector<int16_t> samples(size / 2);
      for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[at + 8 + 2 * i]) |
                                          static_cast<uint8_t>(bytes[at + 9 + 2 * i]) << 8);
      }
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

double rms(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

int16_t clip(double value) {
  return static_cast<int16_t>(std::lround(std::fmin(32767.0, std::fmax(-32768.0, value))));
}

// `seconds` of `loop` repeated, scaled to an RMS level of `dbfs` (re full scale 32768).
std::vector<int16_t> looped(const std::vector<int16_t>& loop, double seconds, double dbfs) {
  const double gain = 32768.0 * std::pow(10.0, dbfs / 20.0) / rms(loop);
  std::vector<int16_t> out(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < out.size(); ++i) out[i] = clip(loop[i % loop.size()] * gain);
  return out;
}

std::vector<int16_t> sine(double seconds, double frequency, double dbfs, int harmonics = 1) {
  std::vector<int16_t> out(static_cast<size_t>(seconds * kRate));
  const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0) * std::sqrt(2.0);
  for (size_t i = 0; i < out.size(); ++i) {
    double value = 0;
    for (int k = 1; k <= harmonics; ++k)
      value += std::sin(2 * M_PI * frequency * k * static_cast<double>(i) / kRate) / k;
    out[i] = clip(amplitude * value);
  }
  return out;
}

// One 8 s cycle of plucked chords (C, A minor, F, G major triads, one every 2 s) of harmonic
// notes decaying after each pluck, for `looped` to play at a level: music-like sound that must
// not pass for speech.
std::vector<int16_t> pluckedChordCycle() {
  static constexpr double kChords[4][3] = {{261.63, 329.63, 392.00},
                                           {220.00, 261.63, 329.63},
                                           {174.61, 220.00, 261.63},
                                           {196.00, 246.94, 293.66}};
  std::vector<int16_t> out(static_cast<size_t>(8 * kRate));
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double sincePluck = std::fmod(t, 2.0);
    double value = 0;
    for (double f0 : kChords[static_cast<int>(t / 2.0)]) {
      for (int k = 1; k <= 8; ++k)
        value += std::exp(-sincePluck / 0.8) * std::sin(2 * M_PI * f0 * k * t) / k;
    }
    out[i] = clip(2048 * value);  // three notes of 8 harmonics stay under 2048 * 8.2
  }
  return out;
}

struct HandlerRun {
  std::optional<double> start;  // seconds at the end of the buffer that started the utterance
  std::optional<double> end;    // the same for the end
};

// Feeds the audio in 20 ms buffers to a handler on the built-in model, as the speech client
// does, and records when the state changed.
HandlerRun runHandler(const std::vector<int16_t>& samples) {
  AudioStreamBasicDescription format = monoSigned16BitPcm(kRate);
  KFVADHandler handler(KFVADConfig::initWithLrtThreshold(1.6f, 22, 60), format);
  handler.setup();
  HandlerRun run;
  for (size_t at = 0; at + kBufferSamples <= samples.size(); at += kBufferSamples) {
    handler.processSamples(samples.data() + at, kBufferSamples * 2);
    const double now = static_cast<double>(at + kBufferSamples) / kRate;
    if (!run.start && handler.state() == KFVADHandler::kSpeechStarted) run.start = now;
    if (!run.end && handler.state() == KFVADHandler::kEndpointed) run.end = now;
  }
  handler.tearDown();
  return run;
}

class KFVadTrainedModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    speech_ = readFixture("speech.wav");
    pink_ = readFixture("pink-noise.wav");
    white_ = readFixture("white-noise.wav");
    ASSERT_GT(speech_.size(), static_cast<size_t>(kRate)) << "speech fixture";
    ASSERT_GE(pink_.size(), static_cast<size_t>(kRate)) << "pink noise fixture";
    ASSERT_GE(white_.size(), static_cast<size_t>(kRate)) << "white noise fixture";
  }

  // The speech fixture (trimmed to its first and last speech frame) at `gainDb`, between
  // `lead` and `trail` seconds of `background` (digital silence when empty); `snrDb` mixes
  // the background under the speech too, at that ratio of speech to background power.
  std::vector<int16_t> padded(double gainDb, double lead, double trail,
                              const std::vector<int16_t>& background = {},
                              std::optional<double> snrDb = std::nullopt) const {
    const double gain = std::pow(10.0, gainDb / 20.0);
    const size_t leadSamples = static_cast<size_t>(lead * kRate);
    const size_t total = leadSamples + speech_.size() + static_cast<size_t>(trail * kRate);
    double noiseGain = 0;
    if (!background.empty()) {
      noiseGain =
          snrDb ? gain * rms(speech_) / rms(background) / std::pow(10.0, *snrDb / 20.0) : 1.0;
    }
    std::vector<int16_t> out(total);
    for (size_t i = 0; i < total; ++i) {
      double value = background.empty() ? 0.0 : background[i % background.size()] * noiseGain;
      if (i >= leadSamples && i < leadSamples + speech_.size())
        value += speech_[i - leadSamples] * gain;
      out[i] = clip(value);
    }
    return out;
  }

  double speechSeconds() const { return static_cast<double>(speech_.size()) / kRate; }

  std::vector<int16_t> speech_, pink_, white_;
};

TEST_F(KFVadTrainedModelTest, SpeechInSilenceStartsPromptlyAndEndsAfterItsOffset) {
  struct Case {
    double gainDb;  // the fixture peaks at -6 dBFS
    double lead;
  };
  for (const Case& c : {Case{0, 1.0}, Case{-14, 1.0}, Case{-24, 2.0}, Case{0, 0.3}}) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gainDb << " dB, lead " << c.lead << " s");
    const HandlerRun run = runHandler(padded(c.gainDb, c.lead, 2.5));
    ASSERT_TRUE(run.start);
    EXPECT_GE(*run.start, c.lead + 0.22);
    EXPECT_LE(*run.start, c.lead + 0.5);
    ASSERT_TRUE(run.end);
    const double offset = c.lead + speechSeconds();
    EXPECT_GE(*run.end, offset + 0.6);
    EXPECT_LE(*run.end, offset + 1.0);
  }
}

TEST_F(KFVadTrainedModelTest, NoiseTonesHumAndSilenceNeverStart) {
  struct Case {
    const char* name;
    std::vector<int16_t> audio;
  };
  const std::vector<Case> cases = {
      {"white noise -40 dBFS", looped(white_, 10, -40)},
      {"white noise -25 dBFS", looped(white_, 10, -25)},
      {"pink noise -40 dBFS", looped(pink_, 10, -40)},
      {"pink noise -25 dBFS", looped(pink_, 10, -25)},
      {"digital silence", std::vector<int16_t>(10 * kRate)},
      {"1 kHz tone -20 dBFS", sine(10, 1000, -20)},
      {"50 Hz hum -20 dBFS", sine(10, 50, -20, 5)},
  };
  for (const Case& c : cases) {
    const HandlerRun run = runHandler(c.audio);
    EXPECT_FALSE(run.start) << c.name << " started at " << run.start.value_or(0) << " s";
  }
}

TEST_F(KFVadTrainedModelTest, PluckedChordsNeverStart) {
  for (double dbfs : {-40.0, -30.0, -20.0}) {
    const HandlerRun run = runHandler(looped(pluckedChordCycle(), 20, dbfs));
    EXPECT_FALSE(run.start) << "chords at " << dbfs << " dBFS started at " << run.start.value_or(0)
                            << " s";
  }
}

TEST_F(KFVadTrainedModelTest, SpeechOverQuietChordsStarts) {
  // Music 15 dB under the speech must not keep the speech from being heard.
  const double lead = 1.5;
  const HandlerRun run =
      runHandler(padded(-6, lead, 2.0, looped(pluckedChordCycle(), 8, -20), 15.0));
  ASSERT_TRUE(run.start);
  EXPECT_GE(*run.start, lead + 0.22);
  EXPECT_LE(*run.start, lead + 0.5);
}

TEST_F(KFVadTrainedModelTest, SpeechInPinkNoiseAtTenDecibelsStarts) {
  const double lead = 1.5;
  const HandlerRun run = runHandler(padded(-6, lead, 2.0, looped(pink_, 1, -20), 10.0));
  ASSERT_TRUE(run.start);
  EXPECT_GE(*run.start, lead + 0.22);
  EXPECT_LE(*run.start, lead + 0.5);
}

}  // namespace
