// `zub URL` while Zub runs: the URL goes to the running instance, which asks its question once its
// main screen is there; a URL that is not a "zub" URL is never handed over.
#include "app/delegate/ZubRunningInstance.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/delegate/AppDelegateTestSupport.h"
#include "platform/InstanceChannel.h"
#include "platform/Log.h"

namespace {

class ZubRunningInstanceTest : public apptest::AppDelegateFixture {
 protected:
  std::filesystem::path socket_ = dir_ / "run" / "zub.socket";
};

TEST_F(ZubRunningInstanceTest, AHandedOverURLAsksItsQuestionInTheRunningInstance) {
  make();
  auto channel = ZubRunningInstance::listen(socket_, app_);
  ASSERT_TRUE(channel);
  std::string error;
  // Handed over before the running instance has its main screen: asked once it is there.
  EXPECT_EQ(ZubRunningInstance::handOver(
                socket_, {"zub://query/ask?question=How+tall+is+the+Eiffel+Tower%3F"}, error),
            ZubRunningInstance::HandOver::Done)
      << error;
  ASSERT_TRUE(launch());
  auto& sent = screens_->main->sent;
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !sent.empty(); }, 5));
  EXPECT_EQ(sent[0].text, "How tall is the Eiffel Tower?");
  EXPECT_EQ(sent[0].type, ZubQueryTypeBTW);

  // Several URLs arrive in order.
  sent.clear();
  EXPECT_EQ(ZubRunningInstance::handOver(
                socket_, {"zub://query/ask?question=one", "zub://query/ask?question=two"}, error),
            ZubRunningInstance::HandOver::Done);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return sent.size() == 2; }, 5));
  EXPECT_EQ(sent[0].text, "one");
  EXPECT_EQ(sent[1].text, "two");
}

TEST_F(ZubRunningInstanceTest, OnlyZubURLsAreHandedOverAndWithoutAnInstanceTheProgramGoesOn) {
  ASSERT_TRUE(launch());
  std::string error;
  EXPECT_EQ(ZubRunningInstance::handOver(socket_, {"zub://query/ask?question=hi"}, error),
            ZubRunningInstance::HandOver::NoInstance);
  EXPECT_EQ(ZubRunningInstance::handOver(socket_, {}, error),
            ZubRunningInstance::HandOver::NoInstance);

  auto channel = ZubRunningInstance::listen(socket_, app_);
  ASSERT_TRUE(channel);
  platform::Error second;
  EXPECT_FALSE(ZubRunningInstance::listen(socket_, app_, {}, &second));
  EXPECT_EQ(second.code, platform::InstanceChannel::kAlreadyRunning);
  for (const char* url : {"https://example.com/?question=hi", "file:///etc/passwd", "hello"}) {
    SCOPED_TRACE(url);
    error.clear();
    EXPECT_EQ(ZubRunningInstance::handOver(socket_, {"zub://query/ask?question=ok", url}, error),
              ZubRunningInstance::HandOver::Failed);
    EXPECT_NE(error.find(url), std::string::npos) << error;
  }
  platform::RunLoop::main().runPending();
  EXPECT_TRUE(screens_->main->sent.empty()) << "nothing of a refused command line is asked";
}

// A "zub" URL whose question cannot be read is refused where it is sent, with the reason, and by
// the running instance itself when another program hands it over directly; one with a bad escape
// elsewhere in its query still asks its question.
TEST_F(ZubRunningInstanceTest, AQuestionThatCannotBeReadIsRefusedAndTheReasonIsSaid) {
  ASSERT_TRUE(launch());
  // The running instance checks what arrives on its listening thread.
  std::mutex mutex;
  std::vector<std::string> logged;
  struct RestoreLog {
    ~RestoreLog() { platform::Log::setSink(nullptr); }
  } restoreLog;
  platform::Log::setSink([&](platform::LogLevel, std::string_view line) {
    std::lock_guard lock(mutex);
    if (line.find("handed over") != std::string_view::npos) logged.emplace_back(line);
  });
  auto channel = ZubRunningInstance::listen(socket_, app_);
  ASSERT_TRUE(channel);
  for (const char* url : {"zub://query/ask?question=%FF%FE", "zub://query/ask?question=50%"}) {
    SCOPED_TRACE(url);
    std::string error;
    EXPECT_EQ(ZubRunningInstance::handOver(socket_, {url}, error),
              ZubRunningInstance::HandOver::Failed);
    EXPECT_NE(error.find("question"), std::string::npos) << error;
    EXPECT_NE(error.find(url), std::string::npos) << error;

    {
      std::lock_guard lock(mutex);
      logged.clear();
    }
    std::optional<platform::Error> sent = platform::InstanceChannel::send(socket_, url);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->code, platform::InstanceChannel::kRefused);
    std::lock_guard lock(mutex);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("question"), std::string::npos) << logged[0];
  }
  std::string error;
  EXPECT_EQ(ZubRunningInstance::handOver(socket_, {"zub://query/ask?question=Hi&ref=50%"}, error),
            ZubRunningInstance::HandOver::Done)
      << error;
  auto& sent = screens_->main->sent;
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !sent.empty(); }, 5));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "Hi");
}

}  // namespace
