// Runs the kf-recognize program against the stand-in speech service on this machine.
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FixedRecognizer.h"
#include "SpeechService.h"
#include "StandinServer.h"

namespace {

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
};

ToolRun runTool(const std::string& arguments) {
  ToolRun run;
  const std::string command =
      std::string(ZUB_BINARY_DIR) + "/tools/kf-recognize/kf-recognize " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// The recording's buffers and sound levels are summed up on the line that ends it, not written a
// line each: the output is a few lines whatever the recording's length and pace, and ends with
// what was heard.
TEST(KfRecognizeToolTest, PrintsTheCallbacksWithoutALinePerBufferAndWhatWasHeard) {
  standin::StandinServer server;
  ASSERT_TRUE(server.start());
  auto speech = std::make_unique<standin::SpeechService>(
      server, std::make_shared<standin::FixedRecognizer>(std::vector<std::string>{"hello"}));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/speech";
  const std::string wav =
      std::string(ZUB_SOURCE_DIR) + "/tests/fixtures/speech/how-tall-is-the-eiffel-tower.wav";

  // As fast as the client takes it, and in real time as the demo streams it (as a microphone
  // would deliver it: a sound level every few tens of milliseconds).
  for (const char* pace : {"--fast ", ""}) {
    SCOPED_TRACE(*pace ? "fast" : "real time");
    ToolRun run = runTool(pace + url + " " + wav);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines.back(), "result: hello");
    size_t stops = 0;
    for (const std::string& line : run.lines) {
      EXPECT_EQ(line.find("didReceiveBuffer"), std::string::npos) << line;
      EXPECT_EQ(line.find("didDetectSoundLevelChange"), std::string::npos) << line;
      if (line.find("didStopRecording") != std::string::npos) {
        ++stops;
        EXPECT_NE(line.find(" buffers, "), std::string::npos) << line;
        EXPECT_EQ(line.find(" (0 buffers"), std::string::npos) << line;
        EXPECT_NE(line.find(" sound levels up to "), std::string::npos) << line;
      }
    }
    EXPECT_EQ(stops, 1u);
    EXPECT_LT(run.lines.size(), 20u);
  }
  speech->shutdown();
  server.stop();
}

}  // namespace
