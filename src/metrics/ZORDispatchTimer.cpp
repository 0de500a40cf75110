/*
 * Turns nanosecond settings into a running timer source, dividing by 1e9 so that 1500000000
 * becomes 1.5 seconds, and installs the handler before resuming so no tick lacks one.
 */
#include "metrics/ZORDispatchTimer.h"

std::shared_ptr<platform::TimerSource> ZORCreateDispatchTimer(
    uint64_t intervalNanos, uint64_t leewayNanos, std::shared_ptr<platform::DispatchQueue> queue,
    platform::Task handler) {
  if (!queue || intervalNanos == 0) return nullptr;
  auto source = platform::TimerSource::create(std::move(queue));
  double interval = static_cast<double>(intervalNanos) / 1e9;
  source->setTimer(interval, interval, static_cast<double>(leewayNanos) / 1e9);
  source->setEventHandler(std::move(handler));
  source->resume();
  return source;
}
