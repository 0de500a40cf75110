/*
 * Keeps the permission in one process-wide atomic flag and answers requests through the global
 * queue.
 */
#include "ui/MicrophonePermission.h"

#include <atomic>

#include "platform/GlobalQueue.h"

namespace ui {
namespace {

std::atomic<bool> gGranted{true};

}  // namespace

MicrophonePermission::Status MicrophonePermission::status() {
  return gGranted.load() ? Status::Granted : Status::Denied;
}

void MicrophonePermission::setStatus(Status status) { gGranted = status == Status::Granted; }

void MicrophonePermission::requestAccess(std::function<void(bool granted)> handler) {
  if (!handler) return;
  // Read before queuing, so a setStatus() made while the handler waits does not change this
  // answer.
  bool granted = gGranted.load();
  platform::GlobalQueue::shared()->async(
      [handler = std::move(handler), granted] { handler(granted); });
}

}  // namespace ui
