// SIGINT, SIGTERM and SIGHUP stop the program through one call, whichever thread the kernel hands
// them to, and end it only that way. Each case runs in a child process of its own.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/StopSignals.h"

namespace platform {
namespace {

enum class Sender { ToTheProcess, ToAThreadStartedBefore };

// Handles the stop signals, sends `signal` twice as `sender` says, and exits with the number of
// calls seen once the first has come (a signal that ended the process exits by that signal).
[[noreturn]] void stopBy(int signal, Sender sender) {
  // A thread as a library would start it before main: the stop signals unblocked. It naps rather
  // than waits on a future, whose wait ThreadSanitizer does not see, so that a handler it defers
  // still runs there.
  std::thread before([] {
    while (true) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::promise<void> called;
  std::atomic<int> calls{0};
  handleStopSignals([&] {
    if (calls.fetch_add(1) == 0) called.set_value();
  });
  auto send = [&] {
    if (sender == Sender::ToTheProcess)
      kill(getpid(), signal);
    else
      pthread_kill(before.native_handle(), signal);
  };
  send();
  if (called.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    std::_Exit(10);
  send();
  // The second signal is taken and ignored; give it the time to be.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::_Exit(calls.load());
}

TEST(StopSignalsDeathTest, EachStopSignalIsOneCallWhereverItIsDelivered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (Sender sender : {Sender::ToTheProcess, Sender::ToAThreadStartedBefore}) {
      SCOPED_TRACE(testing::Message()
                   << "signal " << signal << ", to "
                   << (sender == Sender::ToTheProcess ? "the process" : "a thread started before"));
      EXPECT_EXIT(stopBy(signal, sender), testing::ExitedWithCode(1), "");
    }
  }
}

}  // namespace
}  // namespace platform
