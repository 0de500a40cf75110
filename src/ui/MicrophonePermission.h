#pragma once

#include <functional>

namespace ui {

// Whether the user lets the assistant record. Granted unless set otherwise (a setting, or tests).
// As on the phone, the answer to a request comes later on another thread (the global queue), so
// callers move it to the main loop themselves. Any thread.
class MicrophonePermission {
 public:
  enum class Status { Granted, Denied };

  static Status status();
  static void setStatus(Status status);
  // Calls `handler(granted)` on the global queue, never inside this call.
  static void requestAccess(std::function<void(bool granted)> handler);
};

}  // namespace ui
