#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ZubURLHandler.h"

namespace apptest {

// Remembers every URL it is asked to route ("" for a link that was no URL). Register it with
// ZubURLHandler::setShared and keep it alive for the test.
class RecordingURLHandler : public ZubURLHandler {
 public:
  void handleURL(const std::optional<platform::Url>& url) override {
    routed.push_back(url ? url->absoluteString() : "");
  }
  std::vector<std::string> routed;
};

}  // namespace apptest
