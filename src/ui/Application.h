#pragma once

#include <memory>
#include <string>

#include "ui/UrlOpener.h"

namespace ui {

// The application's link to the desktop: opening URLs in other programs. Only http, https,
// mailto and tel URLs are handed over; everything else is refused, so that no link from an
// answer or a web page can make the desktop run something else. A mail address goes with only the
// fields a link may fill (MailtoLink), never one that would make a mail program attach a file.
// Main loop only.
class Application {
 public:
  static Application& shared();

  // True when `url` is well formed, of an allowed scheme, and an opener is available.
  bool canOpenURL(const std::string& url) const;
  // Hands `url` (as handedOver gives it) to the opener; false at once when it is refused or could
  // not be started. `outcome` (when set) hears once, on the main loop and never within this call,
  // whether the desktop opened it: false also for a refused link or one that could not be started.
  bool openURL(const std::string& url, UrlOpener::Outcome outcome = {});
  // `url` as the desktop gets it: a mailto: URL rebuilt from its allowed fields
  // (MailtoLink::rebuilt); any other URL as it is.
  static std::string handedOver(const std::string& url);

  // Replaces the opener (nullptr restores xdg-open).
  void setUrlOpener(std::shared_ptr<UrlOpener> opener);
  const std::shared_ptr<UrlOpener>& urlOpener() const { return opener_; }

 private:
  Application();
  bool allowed(const std::string& url) const;

  std::shared_ptr<UrlOpener> opener_;
};

}  // namespace ui
