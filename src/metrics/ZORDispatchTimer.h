#pragma once

#include <cstdint>
#include <memory>

#include "platform/DispatchQueue.h"
#include "platform/Task.h"
#include "platform/TimerSource.h"

// A repeating timer source on `queue` running `handler` every `intervalNanos`, first one interval
// from now, with `leewayNanos` of allowed lateness; already resumed. Null when no source can be
// made (no queue, or an interval of 0). The caller holds the source; dropping or cancelling it
// stops the timer. Any thread.
std::shared_ptr<platform::TimerSource> ZORCreateDispatchTimer(
    uint64_t intervalNanos, uint64_t leewayNanos, std::shared_ptr<platform::DispatchQueue> queue,
    platform::Task handler);
