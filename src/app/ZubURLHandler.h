#pragma once

#include <memory>
#include <optional>

#include "platform/Url.h"

// Where the application's tapped links go: the main screen's link routing. The main screen
// registers itself when it is made; until then (and in tests that register none) a tapped link
// goes nowhere. The registration is weak. Main loop only.
class ZubURLHandler {
 public:
  virtual ~ZubURLHandler() = default;

  // Routes `url`; nothing stands for a link that was no valid URL, which is ignored.
  virtual void handleURL(const std::optional<platform::Url>& url) = 0;

  // The registered handler, or nullptr.
  static std::shared_ptr<ZubURLHandler> shared();
  static void setShared(std::weak_ptr<ZubURLHandler> handler);
};
