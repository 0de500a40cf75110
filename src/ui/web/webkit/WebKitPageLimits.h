#pragma once

#include <optional>
#include <string>

#include "ui/web/WebEngine.h"
#include "ui/web/WebPageBudget.h"

typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;

namespace ui {

// What a page on WebKitGTK is refused beyond the engine's own rules, and how the refusals are
// reported. Pure functions of the engine's objects; main loop only.
class WebKitPageLimits {
 public:
  // Turns off, in `settings`, the engine's features whose work runs without the page and so
  // past the web process's checks of where a page may send requests: shared and service
  // workers.
  static void restrict(WebKitSettings* settings);
  // The refusal of `decision` when it is the page's main document and announces more than
  // `budget` allows.
  static std::optional<WebEngineError> refusalOf(WebKitResponsePolicyDecision* decision,
                                                 const WebPageBudget& budget);
  // The failure a load refused for `refusal` reports, for `url`.
  static WebEngineError failure(WebEngineRefusal refusal, const std::string& url);
  // The failure of a load of `url` that the engine blocks for its port (BlockedPorts): it loads
  // nothing there and says nothing itself. Nothing for any other address.
  static std::optional<WebEngineError> blockedPort(const std::string& url);
};

}  // namespace ui
