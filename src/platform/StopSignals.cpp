#include "platform/StopSignals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <utility>

namespace platform {

namespace {

std::atomic<pthread_t> stopWaiter{};
std::atomic<bool> waiterRunning{false};

// Runs on a thread that does not block the stop signals: hands the signal to the waiter.
extern "C" void passStopSignalOn(int signal) {
  if (waiterRunning.load()) pthread_kill(stopWaiter.load(), signal);
}

}  // namespace

void handleStopSignals(std::function<void()> onStop) {
  if (waiterRunning.exchange(true)) return;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // The waiter never leaves, so that a signal passed on always finds it.
  std::thread waiter([signals, onStop = std::move(onStop)] {
    bool stopped = false;
    while (true) {
      int received = 0;
      if (sigwait(&signals, &received) != 0) continue;
      if (!stopped) {
        stopped = true;
        onStop();
      }
    }
  });
  stopWaiter.store(waiter.native_handle());
  waiter.detach();
  struct sigaction action {};
  action.sa_handler = passStopSignalOn;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace platform
