// Throughput of the threading core: main-loop posts, serial-queue round trips, notifications.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

namespace {

// One producer posts a batch of tasks to the loop, which then runs them.
void RunLoopPostAndRun(benchmark::State& state) {
  platform::RunLoop loop;
  const int batch = static_cast<int>(state.range(0));
  long counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) loop.post([&counter] { ++counter; });
    loop.runPending();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(RunLoopPostAndRun)->Arg(1)->Arg(100)->Arg(10000);

// A producer thread posts while the loop runs on this thread.
void RunLoopPostFromAnotherThread(benchmark::State& state) {
  platform::RunLoop loop;
  const long total = state.range(0);
  for (auto _ : state) {
    std::atomic<long> ran{0};
    std::thread producer([&] {
      for (long i = 0; i < total; ++i)
        loop.post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
      loop.post([&loop] { loop.stop(); });
    });
    loop.run();
    producer.join();
    benchmark::DoNotOptimize(ran.load());
  }
  state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(RunLoopPostFromAnotherThread)->Arg(100000)->UseRealTime();

// sync() from this thread: queue, hand over, run, hand back.
void SerialQueueRoundTrip(benchmark::State& state) {
  auto queue = platform::SerialQueue::create("bench");
  long counter = 0;
  for (auto _ : state) queue->sync([&counter] { ++counter; });
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SerialQueueRoundTrip)->UseRealTime();

// async() of a batch, then wait until the queue is idle.
void SerialQueueAsyncBatch(benchmark::State& state) {
  auto queue = platform::SerialQueue::create("bench");
  const int batch = static_cast<int>(state.range(0));
  long counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) queue->async([&counter] { ++counter; });
    queue->waitUntilIdle();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(SerialQueueAsyncBatch)->Arg(1000)->UseRealTime();

// One post delivered to 10 observers.
void NotificationPostToTenObservers(benchmark::State& state) {
  platform::NotificationCenter center;
  long delivered = 0;
  for (int i = 0; i < 10; ++i) {
    center.addObserver("ZubStoreUpdatedNotification", nullptr,
                       [&delivered](const platform::Notification&) { ++delivered; });
  }
  const std::string name = "ZubStoreUpdatedNotification";
  for (auto _ : state) center.post(name);
  benchmark::DoNotOptimize(delivered);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NotificationPostToTenObservers);

// The same with a UserInfo payload, as the store's notifications carry.
void NotificationPostWithUserInfo(benchmark::State& state) {
  platform::NotificationCenter center;
  long delivered = 0;
  for (int i = 0; i < 10; ++i) {
    center.addObserver("ZubClientMessageNotification", nullptr,
                       [&delivered](const platform::Notification&) { ++delivered; });
  }
  platform::UserInfo info;
  info.set("requestId", "welcomerequest");
  info.setObject("event", std::make_shared<int>(1));
  for (auto _ : state) center.post("ZubClientMessageNotification", nullptr, info);
  benchmark::DoNotOptimize(delivered);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NotificationPostWithUserInfo);

}  // namespace
