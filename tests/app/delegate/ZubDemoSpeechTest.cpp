// `zub --demo` speaks its answers: the answer to a question URL is synthesised by the stand-in
// text-to-speech service and played into the WAV file named by ZUB_AUDIO_OUTPUT.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/WavFile.h"
#include "support/TempDir.h"

namespace {

TEST(ZubDemoSpeechTest, AnswerIsSpokenIntoTheAudioOutputFile) {
  testsupport::TempDir home;
  const auto wavPath = home.path() / "spoken.wav";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    setenv("ZUB_HOME", home.path().c_str(), 1);
    setenv("ZUB_AUDIO_OUTPUT", wavPath.c_str(), 1);
    std::string program = std::string(ZUB_BINARY_DIR) + "/src/zub";
    std::string demo = "--demo", headless = "--headless", quit = "--quit-after", seconds = "120",
                url = "zub://query/ask?question=How+tall+is+the+Eiffel+Tower%3F";
    char* argv[] = {program.data(), demo.data(), headless.data(), quit.data(),
                    seconds.data(), url.data(),  nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  close(pipeFds[1]);

  // Reads the program's output and looks for the file until it holds the spoken answer; the
  // limit is a hang guard only.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string output;
  platform::Result<platform::WavFile> wav = platform::Error();
  bool open = true;
  while (std::chrono::steady_clock::now() < deadline) {
    if (open) {
      pollfd fd{pipeFds[0], POLLIN, 0};
      if (poll(&fd, 1, 50) > 0) {
        char buffer[4096];
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
          output.append(buffer, static_cast<size_t>(n));
        } else {
          open = false;
        }
      }
    } else {
      poll(nullptr, 0, 50);
    }
    wav = platform::WavFile::read(wavPath);
    // The file is written whole when the playback has ended.
    if (wav && wav->sampleRate > 0 && wav->samples.size() > wav->sampleRate / 2) break;
  }
  kill(pid, SIGTERM);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  EXPECT_NE(output.find("A: The Eiffel Tower is 330 metres tall."), std::string::npos) << output;
  ASSERT_TRUE(wav) << wav.error().toString();
  // More than a second of speech, not silence.
  EXPECT_GT(wav->samples.size(), static_cast<size_t>(wav->sampleRate) * wav->channels);
  int peak = 0;
  for (int16_t s : wav->samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 1000);
}

}  // namespace
