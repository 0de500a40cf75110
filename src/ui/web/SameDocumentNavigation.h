#pragma once

#include <optional>
#include <string>

#include "ui/web/WebViewDelegate.h"

namespace ui {

// A navigation that stays in the document shown: a link to a place of the page ("#part"), or back
// and forward between such places. The engine only scrolls, and reports no load for it, so the
// web view reports its start and end itself. A link begins when the navigation is allowed and has
// arrived when the page's address has become its target; a move through the history (which the
// engine does not ask about) begins with the address it leaves and has arrived when the page's
// address has changed within the same document. Main loop only.
//
//   if (SameDocumentNavigation::staysInDocument(shown, target, type)) navigation.begin(target);
//   ...
//   if (navigation.arrivedAt(page.url())) reportStartAndFinish();
class SameDocumentNavigation {
 public:
  // Whether going from address `from` to `to` for `type` stays in `from`'s document: both are the
  // same address up to their fragments, and `to` has one (a link, or a load of type Other) or
  // either has one (history). Reloads and forms always load the document again.
  static bool staysInDocument(const std::string& from, const std::string& to,
                              WebNavigationType type);

  // A link to `target` was allowed.
  void begin(std::string target);
  // Back or forward was asked for from the page at `from`.
  void beginHistoryMove(std::string from);
  void cancel();
  bool pending() const { return target_.has_value() || historyFrom_.has_value(); }
  // Whether the navigation under way has arrived at `shown`; it is over if so, and also when
  // `shown` shows that the history move left the document.
  bool arrivedAt(const std::string& shown);

 private:
  std::optional<std::string> target_;
  std::optional<std::string> historyFrom_;
};

}  // namespace ui
