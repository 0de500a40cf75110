// `zub --demo` end to end: a question given as a "zub" URL on the command line is answered by the
// in-process stand-in services, written to standard output and kept in the answer store.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "support/TempDir.h"

namespace {

struct ZubRun {
  std::vector<std::string> lines;
  int status = -1;
};

// Runs zub with `arguments` under `home`, reads its standard output line by line, and sends it
// SIGTERM once a line starts with `until` (never for an empty one) or after `limitSeconds`, as
// a hang guard.
ZubRun runZub(const std::string& home, const std::vector<std::string>& arguments,
              const std::string& until, double limitSeconds) {
  ZubRun run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    setenv("ZUB_HOME", home.c_str(), 1);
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
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  std::string pending;
  bool signalled = false;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{pipeFds[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      run.lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (!signalled && !until.empty() && run.lines.back().rfind(until, 0) == 0) {
        kill(pid, SIGTERM);
        signalled = true;
      }
    }
  }
  if (!signalled) kill(pid, SIGTERM);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(ZubDemoEndToEndTest, AQuestionURLIsAnsweredOnStandardOutputAndInTheStore) {
  testsupport::TempDir home;
  ZubRun run = runZub(
      home.path().string(),
      {"--demo", "--quit-after", "120", "zub://query/ask?question=How+tall+is+the+Eiffel+Tower%3F"},
      "A: ", 120);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"Q: How tall is the Eiffel Tower?",
                                                 "A: The Eiffel Tower is 330 metres tall."}));

  auto store = platform::PersistentStore::open(home.path() / "support" / "Zub.cd.sqlite",
                                               ZubModel::shared());
  ASSERT_TRUE(store) << store.error().toString();
  auto context = platform::ManagedObjectContext::create(*store);
  auto fetched = context->executeFetchRequest(platform::FetchRequest(ZubAnswer::entityName()));
  ASSERT_TRUE(fetched);
  std::shared_ptr<ZubAnswer> asked;
  bool welcome = false;
  for (const auto& object : *fetched) {
    auto answer = std::dynamic_pointer_cast<ZubAnswer>(object);
    if (!answer) continue;
    welcome |= answer->requestID() == "welcomerequest";
    if (answer->inputText() == "How tall is the Eiffel Tower?") asked = answer;
  }
  EXPECT_TRUE(welcome);
  ASSERT_TRUE(asked);
  EXPECT_TRUE(asked->sent());
  EXPECT_TRUE(asked->received());
  EXPECT_EQ(asked->template_(), "answer");
  EXPECT_EQ(asked->speechText(), "The Eiffel Tower is 330 metres tall.");
}

TEST(ZubDemoEndToEndTest, BadCommandLinesAreRefusedWithTheUsage) {
  testsupport::TempDir home;
  EXPECT_EQ(runZub(home.path().string(), {"--quit-after"}, "", 60).status, 2);
  EXPECT_EQ(runZub(home.path().string(), {"--no-such-flag"}, "", 60).status, 2);
  ZubRun help = runZub(home.path().string(), {"--help"}, "", 60);
  EXPECT_EQ(help.status, 0);
  ASSERT_FALSE(help.lines.empty());
  EXPECT_EQ(help.lines[0].rfind("usage: zub", 0), 0u);
}

}  // namespace
