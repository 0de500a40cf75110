// Runs the zub-vad program on WAV files written by the test.
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace {

// A status of -1 stands for a run that gave no exit code: the pipe could not be opened, or the
// process ended on a signal. It matches neither 0 nor 2, so such a run fails the expectations
// below.
struct ToolRun {
  int status = -1;
  std::string out;
};

std::string toolPath() { return std::string(ZUB_BINARY_DIR) + "/tools/zub-vad/zub-vad"; }

ToolRun runTool(const std::string& arguments) {
  ToolRun run;
  // Error output joins standard output, so one search of `out` finds a message on either stream.
  // The shell splits the arguments, which is how an option and a path travel in one string; a path
  // must need no quoting.
  const std::string command = toolPath() + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  // pclose returns a wait status, not an exit code. The code can be read from it only after a
  // normal exit.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The defaults describe a file the tool accepts, so a test changes just the field it is about.
struct WavSpec {
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t rate = 16000;
  uint16_t bits = 16;
  size_t samples = 1000;
  int32_t dataSizeAdjust = 0;  // claimed size minus real size
};

// WAV numbers are little-endian, so the low byte goes first: 16000 is 0x3e80 and its low half is
// written as 80 3e.
void put16(std::string& s, uint16_t v) { s.append({char(v & 0xff), char(v >> 8)}); }
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xffff));
  put16(s, static_cast<uint16_t>(v >> 16));
}

std::string wavBytes(const WavSpec& spec) {
  std::string data;
  for (size_t i = 0; i < spec.samples * spec.channels; ++i) {
    // Samples take two bytes whatever `bits` says; only the header changes with it. The values
    // repeat on each run and stay within 0 to 3999: 0, 3919, 3838 and so on.
    put16(data, static_cast<uint16_t>((i * 7919) % 4000));
  }
  const uint16_t blockAlign = static_cast<uint16_t>(spec.channels * spec.bits / 8);
  std::string out = "RIFF";
  // The 36 counts what follows this field before the samples: 4 bytes of "WAVE", 24 of the format
  // chunk and 8 of the data chunk's header.
  put32(out, static_cast<uint32_t>(36 + data.size()));
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, spec.format);
  put16(out, spec.channels);
  put32(out, spec.rate);
  put32(out, spec.rate * blockAlign);
  put16(out, blockAlign);
  put16(out, spec.bits);
  out += "data";
  // With the default 1000 mono samples and an adjustment of 100, the header claims 2100 bytes
  // where 2000 follow.
  put32(out, static_cast<uint32_t>(data.size() + spec.dataSizeAdjust));
  return out + data;
}

class ZubVadToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(toolPath())) GTEST_SKIP() << "zub-vad not built";
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testsupport::TempDir dir_;
};

TEST_F(ZubVadToolTest, RefusesAnythingButSixteenKilohertzMonoSixteenBit) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  WavSpec rate8k;
  rate8k.rate = 8000;
  WavSpec stereo;
  stereo.channels = 2;
  WavSpec eightBit;
  eightBit.bits = 8;
  WavSpec floating;
  floating.format = 3;
  floating.bits = 32;
  WavSpec truncated;
  truncated.dataSizeAdjust = 100;
  // Cutting at byte 36 keeps the 12-byte RIFF header and the 24-byte format chunk, and ends just
  // before the word "data".
  const Case cases[] = {
      {"text.wav", "hello, not audio", "not a RIFF/WAVE file"},
      {"8k.wav", wavBytes(rate8k), "need 16000 Hz mono"},
      {"stereo.wav", wavBytes(stereo), "need 16000 Hz mono"},
      {"8bit.wav", wavBytes(eightBit), "not 16-bit"},
      {"float.wav", wavBytes(floating), "not integer PCM"},
      {"truncated.wav", wavBytes(truncated), "runs past the end"},
      {"header.wav", wavBytes(WavSpec{}).substr(0, 36), "no data chunk"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(write(c.name, c.bytes));
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.name << ": " << run.out;
  }
  EXPECT_EQ(runTool((dir_ / "missing.wav").string()).status, 2);
  EXPECT_EQ(runTool("").status, 2);
  EXPECT_EQ(runTool("--bogus x.wav").status, 2);
  EXPECT_EQ(runTool("--help").status, 0);
}

TEST_F(ZubVadToolTest, PrintsOneLinePerFrameAndFeaturesOnRequest) {
  WavSpec spec;
  // That is 4070 samples: 25 frames of 160 and 70 left over.
  spec.samples = 160 * 25 + 70;  // a trailing partial frame is not a frame
  const std::string path = write("ok.wav", wavBytes(spec));

  const ToolRun plain = runTool(path);
  ASSERT_EQ(plain.status, 0) << plain.out;
  const std::regex frameLine(R"(frame (\d+) ([01]))");
  const std::regex stateLine(R"(state [1-4] \d+\.\d{3})");
  std::istringstream lines(plain.out);
  std::string line;
  int frames = 0;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_match(line, match, frameLine)) {
      EXPECT_EQ(std::stoi(match[1]), frames);
      if (frames < 2) {
        EXPECT_EQ(match[2], "0");
      }
      ++frames;
    } else {
      EXPECT_TRUE(std::regex_match(line, stateLine)) << line;
    }
  }
  EXPECT_EQ(frames, 25);

  const ToolRun withFeatures = runTool("--features " + path);
  ASSERT_EQ(withFeatures.status, 0);
  std::istringstream featureLines(withFeatures.out);
  int index = 0;
  while (std::getline(featureLines, line)) {
    if (line.rfind("frame ", 0) != 0) continue;
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string w; words >> w;) parts.push_back(w);
    // A frame line has three words: "frame", its number and the decision. From the third frame on,
    // 20 feature values follow, which makes 23.
    EXPECT_EQ(parts.size(), index < 2 ? 3u : 23u) << line;
    for (size_t i = 3; i < parts.size(); ++i) EXPECT_NO_THROW((void)std::stof(parts[i])) << line;
    ++index;
  }
  EXPECT_EQ(index, 25);
}

}  // namespace
