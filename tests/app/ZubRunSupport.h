#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "platform/audio/WavFile.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "ui/Image.h"
#include "ui/ImageComparison.h"

namespace zubrun {

struct ZubRun {
  std::vector<std::string> lines;
  int status = -1;

  // The lines that start with `prefix`, without it ("Q: " for the questions of a transcript).
  std::vector<std::string> linesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
  }
};

struct ZubRunOptions {
  // Extra environment settings of the run.
  std::vector<std::pair<std::string, std::string>> environment;
  // The working directory (empty: the test's own).
  std::filesystem::path directory;
  // The signal sent once the `untilCount`-th line starting with `until` has been read and
  // `untilDelay` seconds more have passed (output is still read meanwhile): SIGKILL stops the
  // program at that moment, wherever it is.
  int untilSignal = SIGTERM;
  int untilCount = 1;
  double untilDelay = 0;
  // Whether a fresh data root starts as a first launch (with the tutorial over the main screen);
  // otherwise the tutorial is marked as seen and no what's-new reply is new enough to bring the
  // what's-new page up.
  bool firstLaunch = false;
};

// Runs the built zub with `arguments` under the data root `home`, reads its standard output line
// by line, and sends it SIGTERM (options.untilSignal) once a line starts with `until` (never for an
// empty one; see ZubRunOptions for the count and the delay) or after `limitSeconds`, as a hang
// guard. A program that leaves by itself is waited for.
inline ZubRun runZub(const std::string& home, const std::vector<std::string>& arguments,
                     const std::string& until, double limitSeconds,
                     const ZubRunOptions& options = {}) {
  ZubRun run;
  const std::filesystem::path preferences =
      std::filesystem::path(home) / "library" / "Preferences" / "zub.json";
  if (!options.firstLaunch && !home.empty() && !std::filesystem::exists(preferences)) {
    std::filesystem::create_directories(preferences.parent_path());
    std::ofstream(preferences) << R"({"ZubTutorialShown": true, "ZubWhatsNewVersion": 1000000})";
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    setenv("ZUB_HOME", home.c_str(), 1);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    std::string program = std::string(ZUB_BINARY_DIR) + "/src/zub";
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
  std::optional<Clock::time_point> signalAt;  // set once `until` has been seen often enough
  std::string pending;
  bool signalled = false;
  int seen = 0;
  while (true) {
    if (signalAt && !signalled && Clock::now() >= *signalAt) {
      kill(pid, options.untilSignal);
      signalled = true;
    }
    auto wakeAt = signalAt && !signalled ? std::min(*signalAt, deadline) : deadline;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now());
    if (wakeAt == deadline && left.count() <= 0) break;
    pollfd fd{pipeFds[0], POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0) break;
    if (ready == 0) continue;  // the signal's moment or the hang guard's
    char buffer[4096];
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      run.lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (!signalAt && !until.empty() && run.lines.back().rfind(until, 0) == 0 &&
          ++seen >= options.untilCount) {
        signalAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.untilDelay));
      }
    }
  }
  if (signalAt && !signalled) {
    kill(pid, options.untilSignal);
    signalled = true;
  }
  if (!signalled) kill(pid, SIGTERM);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A zub that runs beside the test: started at once, its standard output read line by line as the
// test asks, stopped with a signal (SIGTERM when the object goes). Its environment is the test's
// without the names in `unset`, with `environment` set. Test thread only.
class ZubProcess {
 public:
  ZubProcess(const std::string& home, const std::vector<std::string>& arguments,
             const std::vector<std::pair<std::string, std::string>>& environment = {},
             const std::vector<std::string>& unset = {}) {
    const std::filesystem::path preferences =
        std::filesystem::path(home) / "library" / "Preferences" / "zub.json";
    if (!std::filesystem::exists(preferences)) {
      std::filesystem::create_directories(preferences.parent_path());
      std::ofstream(preferences) << R"({"ZubTutorialShown": true, "ZubWhatsNewVersion": 1000000})";
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      for (const std::string& name : unset) unsetenv(name.c_str());
      setenv("ZUB_HOME", home.c_str(), 1);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::string program = std::string(ZUB_BINARY_DIR) + "/src/zub";
      std::vector<std::string> copies = arguments;
      std::vector<char*> argv = {program.data()};
      for (std::string& argument : copies) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    out_ = pipeFds[0];
  }
  ~ZubProcess() {
    stop(SIGTERM);
    if (out_ >= 0) close(out_);
  }
  ZubProcess(const ZubProcess&) = delete;
  ZubProcess& operator=(const ZubProcess&) = delete;

  // Reads until a line starting with `prefix` has come (true) or `limitSeconds` have passed, a
  // hang guard (false).
  bool waitForLine(const std::string& prefix, double limitSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limitSeconds));
    for (;;) {
      for (; next_ < lines.size(); ++next_) {
        if (lines[next_].rfind(prefix, 0) == 0) {
          ++next_;
          return true;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || out_ < 0) return false;
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        lines.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
      }
    }
  }
  // Waits for the program to leave by itself: its exit status (see stop).
  int wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  // Sends `signal` and waits for the program to leave: its exit status (128 + signal when the
  // signal ended it), or -1 when it was not running.
  int stop(int signal) {
    if (pid_ <= 0) return status_;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  std::vector<std::string> lines;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  size_t next_ = 0;
  std::string pending_;
};

// Waits until the WAV file at `path` holds a spoken answer (more than half a second of audio): the
// file is written whole once the answer's playback has ended. True when it does; false after
// `limitSeconds`, a hang guard. The file as it was read last goes to `wav` when given.
inline bool waitForSpokenAnswer(const std::filesystem::path& path, double limitSeconds,
                                platform::Result<platform::WavFile>* wav = nullptr) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limitSeconds));
  for (;;) {
    platform::Result<platform::WavFile> read = platform::WavFile::read(path);
    const bool spoken = read && read->sampleRate > 0 && read->samples.size() > read->sampleRate / 2;
    if (wav != nullptr) *wav = std::move(read);
    if (spoken) return true;
    if (Clock::now() >= deadline) return false;
    // The file is written by another process, which tells nothing: it is looked at again soon.
    poll(nullptr, 0, 50);
  }
}

// The answers in the store of the data root `home`, once no zub runs on it (empty when it cannot
// be read: a failure of the calling test).
inline std::vector<std::shared_ptr<ZubAnswer>> storedAnswers(const std::filesystem::path& home) {
  std::vector<std::shared_ptr<ZubAnswer>> answers;
  auto store =
      platform::PersistentStore::open(home / "support" / "Zub.cd.sqlite", ZubModel::shared());
  EXPECT_TRUE(store) << store.error().toString();
  if (!store) return answers;
  auto context = platform::ManagedObjectContext::create(*store);
  auto fetched = context->executeFetchRequest(platform::FetchRequest(ZubAnswer::entityName()));
  EXPECT_TRUE(fetched);
  if (!fetched) return answers;
  for (const auto& object : *fetched) {
    if (auto answer = std::dynamic_pointer_cast<ZubAnswer>(object)) answers.push_back(answer);
  }
  return answers;
}

// Screenshots of `zub --headless` are compared with reference pictures in tests/screens. A pixel
// differs when one of its channels is off by more than kChannelTolerance, and a screenshot matches
// while at most kPixelTolerance of its pixels differ: enough for anti-aliasing and the mascot's
// blink, far too little for a row, a bubble or a line of text.
constexpr int kChannelTolerance = 24;
constexpr double kPixelTolerance = 0.015;

inline std::filesystem::path referenceScreens() {
  return std::filesystem::path(ZUB_SOURCE_DIR) / "tests/screens";
}

// Compares the screenshot `folder`/`name` with tests/screens/`name` (a failure of the calling
// test when it does not match; the screenshot is then kept in the temporary directory as
// failed-`name`). With ZUB_UPDATE_SCREENS set in the environment, the screenshot becomes the
// reference instead: look at every one before committing it.
inline void expectScreenMatchesReference(const std::filesystem::path& folder,
                                         const std::string& name) {
  SCOPED_TRACE(name);
  auto shot = ui::Image::fromFile(folder / name, 1);
  ASSERT_TRUE(shot) << shot.error().toString();
  if (std::getenv("ZUB_UPDATE_SCREENS") != nullptr) {
    std::filesystem::create_directories(referenceScreens());
    std::filesystem::copy_file(folder / name, referenceScreens() / name,
                               std::filesystem::copy_options::overwrite_existing);
    return;
  }
  auto reference = ui::Image::fromFile(referenceScreens() / name, 1);
  ASSERT_TRUE(reference) << reference.error().toString()
                         << " (make the references with scripts/update-screens)";
  ui::ImageComparison difference =
      ui::ImageComparison::between(**shot, **reference, kChannelTolerance);
  EXPECT_TRUE(difference.withinTolerance(kPixelTolerance))
      << difference.description() << "; the screenshot is kept as "
      << (std::filesystem::temp_directory_path() / ("failed-" + name)).string();
  if (!difference.withinTolerance(kPixelTolerance)) {
    std::error_code ignored;
    std::filesystem::copy_file(folder / name,
                               std::filesystem::temp_directory_path() / ("failed-" + name),
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
}

}  // namespace zubrun
