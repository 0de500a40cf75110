#pragma once

// Benchmark cases that time the first pages of a process (the web engine starts once a process)
// run in a process of their own: this program again, with only that case, whose figures are
// reported as the case's own. One run of the program still gives every figure.
//
//   void BM_First(benchmark::State& state) {
//     if (!inOwnProcess()) return reportFromOwnProcess(state, "BM_First");
//     ...
//   }
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Json.h"
#include "support/XvfbDisplay.h"

// A display for the engine: DISPLAY, else a private Xvfb (which the cases run in processes of
// their own share).
inline void ensureDisplay() {
  if (std::getenv("DISPLAY") != nullptr) return;
  const auto& display = testsupport::XvfbDisplay::shared();
  if (display.ok()) setenv("DISPLAY", display.name().c_str(), 1);
}

// Set in the processes that run one case of their own.
inline constexpr const char* kOwnProcess = "ZUB_BENCH_OWN_PROCESS";

inline bool inOwnProcess() { return std::getenv(kOwnProcess) != nullptr; }

// Runs the case `name` in a process of its own (this program again, with only that case) and
// reports its time, label and counters as this case's.
inline void reportFromOwnProcess(benchmark::State& state, const std::string& name) {
  ensureDisplay();
  char output[] = "/tmp/zub-bench-web-XXXXXX";
  int fd = mkstemp(output);
  if (fd < 0) {
    state.SkipWithError("no file for the case's own process");
    return;
  }
  close(fd);
  std::string filter = "--benchmark_filter=^" + name + "(/|$)";
  std::string out = std::string("--benchmark_out=") + output;
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv = {program.data(), filter.data(), out.data(),
                             const_cast<char*>("--benchmark_out_format=json"), nullptr};
  std::vector<std::string> environment = {std::string(kOwnProcess) + "=1"};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.emplace_back(*variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its figures come back in the file; what it prints (the engine's warnings too) goes nowhere.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::filesystem::remove(output);
    state.SkipWithError("the case's own process failed");
    return;
  }
  std::ifstream file(output);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::filesystem::remove(output);
  auto report = platform::Json::parse(text);
  const nlohmann::json* run = nullptr;
  if (report.ok() && report->contains("benchmarks")) {
    for (const nlohmann::json& entry : (*report)["benchmarks"]) {
      if (entry.value("run_name", std::string()).rfind(name, 0) == 0) run = &entry;
    }
  }
  if (run == nullptr) {
    state.SkipWithError("the case's own process reported nothing");
    return;
  }
  if (run->value("error_occurred", false)) {
    state.SkipWithError(run->value("error_message", std::string("failed")).c_str());
    return;
  }
  // The child's time is in its unit (milliseconds) per iteration.
  double seconds = run->value("real_time", 0.0) / 1000;
  for (auto _ : state) state.SetIterationTime(seconds);
  static const std::vector<std::string> kFields = {"name",
                                                   "family_index",
                                                   "per_family_instance_index",
                                                   "run_name",
                                                   "run_type",
                                                   "repetitions",
                                                   "repetition_index",
                                                   "threads",
                                                   "iterations",
                                                   "real_time",
                                                   "cpu_time",
                                                   "time_unit",
                                                   "label"};
  for (const auto& [key, value] : run->items()) {
    if (value.is_number() && std::find(kFields.begin(), kFields.end(), key) == kFields.end()) {
      state.counters[key] = value.get<double>();
    }
  }
  if (run->contains("label")) state.SetLabel(run->value("label", std::string()));
}
