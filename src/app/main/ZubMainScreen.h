#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/service/ZubClient.h"
#include "platform/Url.h"

namespace ui {
class NavigationController;
class ViewController;
}  // namespace ui

// What the application delegate asks of the main screen: the operations it calls to send the
// questions of "zub" URLs, to route links, and to time the screens on its inner navigation stack.
// The window's main screen and the headless one implement it. Main loop only.
class ZubMainScreen {
 public:
  // The store-deletion command: typed as a question, it clears the conversation instead.
  static constexpr const char* kClearStoreCommand = "__nxjhrjlqjnndquvhq__";

  virtual ~ZubMainScreen() = default;

  // Trims white space and line ends; an empty text sends nothing (false); the store-deletion
  // command clears the conversation (false); any other text returns to the conversation and goes
  // to the question client with `type` and `interpretations` (true).
  virtual bool sendQuery(const std::string& text, ZubQueryType type,
                         const ZubClient::Interpretations& interpretations) = 0;

  // Routes a tapped link ("tel", "zub", referral, web); nothing for an absent URL.
  virtual void handleURL(const std::optional<platform::Url>& url) = 0;

  // The inner navigation stack, whose bottom screen is the conversation; null when the screen
  // has none.
  virtual std::shared_ptr<ui::NavigationController> navigationController() = 0;

  // A touch began on the navigation bar's mascot: the help panel is made and dragged open by the
  // touch that follows. Nothing by default.
  virtual void handleIconTouchDown() {}
  // The help panel last opened, which receives the mascot touch's moves; null when none.
  virtual std::shared_ptr<ui::ViewController> helpViewController() { return nullptr; }
};
