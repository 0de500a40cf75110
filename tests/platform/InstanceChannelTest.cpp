// A second instance hands its message to the running one: only a message the receiver accepts
// arrives, on the main loop; a socket left by an instance that has gone is replaced; the socket is
// reachable only by its user.
#include "platform/InstanceChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::InstanceChannel;

bool startsWithZub(std::string_view message) { return message.rfind("zub://", 0) == 0; }

class InstanceChannelTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::RunLoop::main().runPending(); }

  std::shared_ptr<InstanceChannel> listen() {
    auto channel = InstanceChannel::listen(
        path_, startsWithZub, [this](const std::string& m) { received_.push_back(m); });
    EXPECT_TRUE(channel) << channel.error().toString();
    return channel ? *channel : nullptr;
  }

  testsupport::TempDir dir_;
  fs::path path_ = dir_ / "run" / "instance.socket";
  std::vector<std::string> received_;
};

TEST_F(InstanceChannelTest, AnAcceptedMessageReachesTheRunningInstanceOnTheMainLoop) {
  auto running = listen();
  ASSERT_TRUE(running);
  EXPECT_EQ(InstanceChannel::send(path_, "zub://query/ask?question=Hi"), std::nullopt);
  EXPECT_TRUE(received_.empty()) << "the receiver runs on the main loop, not the socket's thread";
  platform::RunLoop::main().runPending();
  EXPECT_EQ(received_, std::vector<std::string>{"zub://query/ask?question=Hi"});

  // A second instance cannot listen while the first does.
  auto second = InstanceChannel::listen(path_, startsWithZub, [](const std::string&) {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, InstanceChannel::kAlreadyRunning);
}

TEST_F(InstanceChannelTest, MessagesTheReceiverDoesNotAcceptAreRefusedAndNeverDelivered) {
  auto running = listen();
  ASSERT_TRUE(running);
  struct Case {
    std::string message;
    long code;
  } cases[] = {
      {"https://example.com/", InstanceChannel::kRefused},
      {"", InstanceChannel::kTooLong},
      {"zub://" + std::string(InstanceChannel::kMaxMessageBytes, 'a'), InstanceChannel::kTooLong},
  };
  for (const Case& c : cases) {
    std::optional<platform::Error> error = InstanceChannel::send(path_, c.message);
    ASSERT_TRUE(error) << c.message.substr(0, 40);
    EXPECT_EQ(error->code, c.code) << c.message.substr(0, 40);
  }
  // The longest message allowed still arrives.
  std::string longest = "zub://" + std::string(InstanceChannel::kMaxMessageBytes - 6, 'a');
  EXPECT_EQ(InstanceChannel::send(path_, longest), std::nullopt);
  platform::RunLoop::main().runPending();
  EXPECT_EQ(received_, std::vector<std::string>{longest});
}

TEST_F(InstanceChannelTest, AnOverlongMessageFromARawPeerIsDropped) {
  // A peer that ignores the limit is cut off: the instance reads no further than the limit.
  auto running = listen();
  ASSERT_TRUE(running);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path_.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  std::string message = "zub://" + std::string(InstanceChannel::kMaxMessageBytes * 2, 'b');
  (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  char reply = 0;
  EXPECT_EQ(::recv(fd, &reply, 1, 0), 1);
  EXPECT_EQ(reply, '0');
  ::close(fd);
  platform::RunLoop::main().runPending();
  EXPECT_TRUE(received_.empty());
}

TEST_F(InstanceChannelTest, WithNoInstanceSendingSaysSoAndAStaleSocketIsReplaced) {
  std::optional<platform::Error> error = InstanceChannel::send(path_, "zub://query/ask?q=1");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, InstanceChannel::kNoInstance);

  // An instance that ended without cleaning up left its socket file, with nobody listening.
  fs::create_directories(path_.parent_path());
  fs::permissions(path_.parent_path(), fs::perms::owner_all);
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path_.c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(stale);
  ASSERT_TRUE(fs::exists(path_));
  error = InstanceChannel::send(path_, "zub://query/ask?q=1");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, InstanceChannel::kNoInstance);

  auto running = listen();
  ASSERT_TRUE(running);
  EXPECT_EQ(InstanceChannel::send(path_, "zub://query/ask?q=2"), std::nullopt);
  platform::RunLoop::main().runPending();
  EXPECT_EQ(received_, std::vector<std::string>{"zub://query/ask?q=2"});

  // Leaving removes the socket, so the next instance starts clean.
  running.reset();
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(InstanceChannelTest, TheSocketAndItsDirectoryAreOwnerOnly) {
  auto running = listen();
  ASSERT_TRUE(running);
  struct stat info {};
  ASSERT_EQ(::stat(path_.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  running.reset();

  // A directory others may enter is not used.
  fs::permissions(path_.parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  auto refused = InstanceChannel::listen(path_, startsWithZub, [](const std::string&) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, InstanceChannel::kUnsafePath);
}

TEST_F(InstanceChannelTest, AMessageArrivingAfterTheChannelIsGoneIsDropped) {
  auto running = listen();
  ASSERT_TRUE(running);
  EXPECT_EQ(InstanceChannel::send(path_, "zub://query/ask?q=late"), std::nullopt);
  running.reset();
  platform::RunLoop::main().runPending();
  EXPECT_TRUE(received_.empty());
}

// A peer that connects and then dawdles (or says nothing) holds up nobody: later senders are
// answered at once, and the dawdler is refused once its deadline has passed.
TEST_F(InstanceChannelTest, ASlowPeerHoldsUpNobodyElse) {
  auto running = listen();
  ASSERT_TRUE(running);
  std::vector<int> slow;
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    (void)::send(fd, "zub://", 6, MSG_NOSIGNAL);  // and nothing more for now
    slow.push_back(fd);
  }
  // Well within the time one dawdler may take, the real sender hears the real outcome.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(InstanceChannel::send(path_, "zub://query/ask?q=fast", InstanceChannel::kPeerDeadline),
            std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::duration<double>(InstanceChannel::kPeerDeadline));
  platform::RunLoop::main().runPending();
  EXPECT_EQ(received_, std::vector<std::string>{"zub://query/ask?q=fast"});
  // The dawdlers are refused once their time is up, having never finished.
  for (int fd : slow) {
    char reply = 0;
    EXPECT_EQ(::recv(fd, &reply, 1, 0), 1);
    EXPECT_EQ(reply, '0');
    ::close(fd);
  }
  platform::RunLoop::main().runPending();
  EXPECT_EQ(received_.size(), 1u);
}

// Leaving removes only the socket this channel made: one that has taken its place (another
// instance's) stays.
TEST_F(InstanceChannelTest, LeavingRemovesOnlyTheSocketItMade) {
  auto running = listen();
  ASSERT_TRUE(running);
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path_.c_str());
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  running.reset();
  EXPECT_TRUE(fs::exists(path_)) << "the other socket was removed";
  ::close(other);
}

TEST(InstanceChannelPathTest, TheSocketLivesInTheRuntimeDirectoryOnePerDataRoot) {
  testsupport::ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", "/run/user/1000");
  auto standard = InstanceChannel::defaultPath("zub", "");
  auto first = InstanceChannel::defaultPath("zub", "/home/a/zub-one");
  auto second = InstanceChannel::defaultPath("zub", "/home/a/zub-two");
  ASSERT_TRUE(standard && first && second);
  EXPECT_EQ(standard->parent_path(), fs::path("/run/user/1000/zub"));
  EXPECT_EQ(first->parent_path(), fs::path("/run/user/1000/zub"));
  EXPECT_NE(*first, *second);
  EXPECT_NE(*first, *standard);

  // Without a runtime directory: in a private directory of the data root (the root itself may
  // be open to others), or nowhere.
  environment.unset("XDG_RUNTIME_DIR");
  auto inRoot = InstanceChannel::defaultPath("zub", "/home/a/zub-one");
  ASSERT_TRUE(inRoot);
  EXPECT_EQ(inRoot->parent_path(), fs::path("/home/a/zub-one/run"));
  EXPECT_EQ(InstanceChannel::defaultPath("zub", ""), std::nullopt);
}

}  // namespace
