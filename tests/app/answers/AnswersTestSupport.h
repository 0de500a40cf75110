/*
 * Shared base for the answer tests: a metrics manager that keeps what it is given, and a fixture
 * that opens a store in its own temporary directory under a virtual clock. Tests write and read
 * through contexts made by context(), and time moves when they advance clock_. Derived fixtures
 * call SetUp() first and TearDown() last, so that the store and clock are there for as long as
 * their own objects use them.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/metrics/ZubMetricsManager.h"
#include "app/models/ZubModel.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "platform/Clock.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "support/TempDir.h"

namespace answerstest {

// A metrics manager that keeps the data points of every event it records. Any thread.
class RecordingMetricsManager : public ZubMetricsManager {
 public:
  RecordingMetricsManager() : ZubMetricsManager(nullptr) {}
  std::shared_ptr<ZORMetricEvent> metricEventWithSource(std::string source) override {
    return std::make_shared<ZORDefaultMetricEvent>("DedeZIDaz", source, 0);
  }
  // Takes the data points out of the event, which is left cleared. The lock is needed because
  // events can be recorded on the storage queue while the test thread reads.
  void recordMetricEvent(ZORMetricEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_.push_back(event.dataPointsAndClear());
  }
  // Returns a copy made under the lock, so the caller can go through it while more events arrive.
  std::vector<std::vector<ZORDataPoint>> recorded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<ZORDataPoint>> recorded_;
};

// A private answer store on a virtual clock.
class StoreFixture : public testing::Test {
 protected:
  void SetUp() override {
    // Milliseconds, so nowSeconds() starts at 1700000000.0. The clock is installed before the
    // store is opened.
    clock_ = std::make_shared<platform::VirtualClock>(1'700'000'000'000);
    platform::Clock::setCurrent(clock_);
    openStore();
  }
  void TearDown() override {
    store_.reset();
    platform::Clock::setCurrent(nullptr);
  }
  void openStore() {
    // Drops the fixture's hold on an earlier store before the same file is opened again.
    store_.reset();
    auto opened = platform::PersistentStore::open(dir_ / "Zub.cd.sqlite", ZubModel::shared());
    ASSERT_TRUE(opened) << opened.error().toString();
    store_ = *opened;
  }
  std::shared_ptr<platform::ManagedObjectContext> context() {
    return platform::ManagedObjectContext::create(store_);
  }
  // Gives null if the object made for the entity name is not a T.
  template <class T>
  static std::shared_ptr<T> insert(const std::shared_ptr<platform::ManagedObjectContext>& moc) {
    return std::dynamic_pointer_cast<T>(moc->insertNewObject(T::entityName()));
  }
  // Fetches without a predicate or a sort order, so callers should not count on the order. A
  // failed fetch marks the test as failed and gives an empty list.
  template <class T>
  std::vector<std::shared_ptr<T>> all(const std::shared_ptr<platform::ManagedObjectContext>& moc) {
    std::vector<std::shared_ptr<T>> result;
    auto fetched = moc->executeFetchRequest(platform::FetchRequest(T::entityName()));
    EXPECT_TRUE(fetched);
    if (!fetched) return result;
    for (const auto& object : *fetched) {
      if (auto typed = std::dynamic_pointer_cast<T>(object)) result.push_back(typed);
    }
    return result;
  }
  double nowSeconds() const { return static_cast<double>(platform::nowMillis()) / 1000.0; }

  // Declared before the store, so it is destroyed after it.
  testsupport::TempDir dir_;
  std::shared_ptr<platform::VirtualClock> clock_;
  std::shared_ptr<platform::PersistentStore> store_;
};

}  // namespace answerstest
